#include "shell/start_modes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

#include "Update/diagnostics.h"
#include "Update/maint_lang.h"
#include "Update/update_checker.h"
#include "checks/check_frame.h"
#include "checks/proc_check.h"
#include "checks/selftest.h"
#include "checks/windows/concept_renders.h"
#include "checks/windows/segmented_sheet.h"
#include "checks/windows/transport_check.h"
#include "model/project_model.h"
#include "shell/core/log.h"
#include "shell/core/settings.h"
#include "shell/shared_model.h"
#include "shell/shortcut_actions.h"
#include "shell/shortcut_center.h"

namespace zuvo::app {

namespace {

void printLine(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// Stand-in for a mode whose subsystem this build does not have yet.
int unavailable(StartMode mode) {
    printLine(flagOf(mode) + QStringLiteral(": mode not available in this build"));
    return 1;
}

// The update dry run: its inputs are read here, on the main thread; the
// work runs on the waiting thread and hands its requests to this loop.
int updateDryRunMode() {
    const DryRunInputs inputs{UpdateChecker::feedURL(Settings::standard()), installedVersion(), U::lang()};
    const QString line = waitForDryRun([inputs](DryRunDone done) {
        const auto [ok, message] = updateDryRun(inputs, UpdateSetup::system());
        done(ok, message);
    });
    const int status = reportDryRun(line);
    // Work still running after the time-out ends with the process.
    std::fflush(stdout);
    std::_Exit(status);
}

// The transport check on the application's shared model and shortcut
// centre, made once the run's folders are in force. Playback goes to the
// clock-paced null output unless ZUVO_AUDIO_OUTPUT names another.
QCoro::Task<checks::CheckResult> transportCheck(QStringList args, checks::RunFolder&) {
    if (!qEnvironmentVariableIsSet("ZUVO_AUDIO_OUTPUT")) qputenv("ZUVO_AUDIO_OUTPUT", "null");
    ProjectModel& model = sharedModel();
    ShortcutCenter& center = ShortcutCenter::shared();
    QObject::connect(&center, &ShortcutCenter::triggered, &model,
                     [&model](ShortcutAction action) { runShortcutAction(model, Settings::standard(), action); });
    checks::TransportKeys keys{
        .playPause = [&center] { center.perform(ShortcutAction::playPause); },
        .key = [&center](QWidget* receiver, QKeyEvent* event) { return center.handleKey(receiver, event); },
        .click = [&center](QWidget* receiver, QMouseEvent* event) { center.endTextEditing(receiver, event); },
        .registerWindow = [&center](QWidget* window) { center.registerWindow(window); },
    };
    co_return co_await checks::transportCheck(args.value(0), model, std::move(keys));
}

// Carries the result line from the background task to the waiting main thread.
struct Box {
    std::optional<QString> line;
};

} // namespace

QString waitForDryRun(const DryRunStart& start, std::chrono::milliseconds timeout) {
    auto box = std::make_shared<Box>();
    QObject* mainQueue = QCoreApplication::instance();
    std::thread([start, box, mainQueue] {
        start([box, mainQueue](bool ok, const QString& message) {
            const QString line =
                (ok ? QStringLiteral("UPDATE-DRY-RUN OK ") : QStringLiteral("UPDATE-DRY-RUN FAIL ")) + message;
            // Only the main thread touches the box.
            QMetaObject::invokeMethod(
                mainQueue, [box, line] { box->line = line; }, Qt::QueuedConnection);
        });
    }).detach();

    QElapsedTimer clock;
    clock.start();
    while (!box->line) {
        if (clock.elapsed() >= timeout.count()) break;
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return box->line.value_or(QStringLiteral("UPDATE-DRY-RUN FAIL timeout"));
}

int reportDryRun(const QString& line) {
    printLine(line);
    Log::write(QStringLiteral("updater"), line);
    return line.startsWith(QLatin1String("UPDATE-DRY-RUN OK")) ? 0 : 1;
}

int runStartMode(const StartCommand& command) {
    if (command.misused) {
        printLine(usageLine(command.mode));
        return 2;
    }
    switch (command.mode) {
    case StartMode::updateDryRun:
        return updateDryRunMode();
    case StartMode::diagExport: {
        const auto written = Diagnostics::write(QFileInfo(command.args.value(0)).absoluteFilePath());
        printLine(written ? QStringLiteral("DIAG-EXPORT OK") : QStringLiteral("DIAG-EXPORT FAIL ") + written.error());
        return written ? 0 : 1;
    }
    case StartMode::procCheck:
        checks::runProcCheck(command.args.value(0));
    case StartMode::videoCheck:
        checks::runCheckMode(checks::CheckMode::video, command.args);
    case StartMode::extractCheck:
        checks::runCheckMode(checks::CheckMode::extract, command.args);
    case StartMode::multichCheck:
        checks::runCheckMode(checks::CheckMode::multich, command.args, transportCheck);
    case StartMode::selftest:
        checks::runSelftest();
    case StartMode::renderSegmented:
        checks::runSegmentedMode(command.args.value(0));
    case StartMode::renderConcepts:
        checks::runConceptsMode(command.args.value(0));
    }
    return unavailable(command.mode);
}

} // namespace zuvo::app
