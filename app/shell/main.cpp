#include <QApplication>

#include <cstdio>
#include <cstdlib>

#include "Update/maint_lang.h"
#include "base/app_version.h"
#include "model/bridge/engine.h"
#include "model/files/start_settle.h"
#include "model/import_queue.h"
#include "model/project_model.h"
#include "model/records/store.h"
#include "shell/core/file_lock.h"
#include "shell/core/log.h"
#include "shell/core/settings.h"
#include "shell/handed_over_files.h"
#include "shell/qt_dialogs.h"
#include "shell/shared_model.h"
#include "shell/shortcut_center.h"
#include "shell/single_instance.h"
#include "shell/start_claim.h"
#include "shell/start_dispatch.h"
#include "shell/start_modes.h"
#include "shell/support_hold.h"
#include "shell/theme/system_scheme.h"
#include "shell/zuvo_app.h"
#include "views/common/appearance.h"

using namespace zuvo::app;

namespace {

QList<QUrl> fileUrls(const QStringList& paths) {
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    return urls;
}

// A command-line mode opens no window: without a display it runs on the
// offscreen platform instead of failing to start.
void useOffscreenWithoutDisplay() {
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("DISPLAY") ||
        qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Said on the terminal by a start that waits for the owner: whether the
// owner took the connection (busy) or no socket answers yet, and how long
// the start waits.
void sayOwnerWaiting(bool reached, int waitMs) {
    const QString seconds = QString::number(waitMs / 1000) + QStringLiteral("\u00a0s");
    const Text3 text =
        reached ? Text3{"ZUVO rulează deja și e ocupat; fișierele îi vor fi predate când răspunde (se așteaptă cel "
                        "mult %1)…",
                        "ZUVO is already running and busy; the files will be handed to it when it answers (waiting "
                        "up to %1)…",
                        "ZUVO ya se está ejecutando y está ocupado; los archivos se le entregarán cuando responda "
                        "(se espera hasta %1)…"}
                : Text3{"ZUVO rulează deja, dar nu poate fi contactat încă; se reîncearcă cel mult %1…",
                        "ZUVO is already running but cannot be reached yet; trying again for up to %1…",
                        "ZUVO ya se está ejecutando, pero aún no se puede contactar; se reintenta durante %1 como "
                        "máximo…"};
    const QString line = text.in(U::lang()).arg(seconds);
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stderr);
    std::fflush(stderr);
}

} // namespace

int main(int argc, char* argv[]) {
    QStringList rawArguments;
    for (int i = 0; i < argc; ++i) rawArguments << QString::fromLocal8Bit(argv[i]);
    if (dispatchCommand(rawArguments)) useOffscreenWithoutDisplay();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZUVO"));
    QApplication::setApplicationVersion(QLatin1String(kZuvoVersion));
    QApplication::setDesktopFileName(QStringLiteral("zuvo"));
    useFusionStyle();

    const QStringList arguments = QCoreApplication::arguments();
    if (const auto command = dispatchCommand(arguments)) return runStartMode(*command);

    // One process owns the support folder and its session: a later start
    // hands its files over, and the owner sweeps what killed processes left.
    const QString support = Store::supportDir();
    SingleInstance instance(support);
    FileLock owner(SingleInstance::lockPathFor(support));
    QtDialogs dialogs;
    const SingleInstance::Pacing pacing;
    const StartClaim claimed =
        claimStart(instance, owner, SingleInstance::filesFromArguments(arguments), dialogs, U::lang(), pacing,
                   [&pacing](bool reached) { sayOwnerWaiting(reached, pacing.giveUpAfterMs); });
    if (!claimed.files) return claimed.status;
    const QStringList& files = *claimed.files;
    // Files handed over are kept until the import has taken them, and those
    // an owner before this one kept are opened first.
    HandedOverFiles handed(support);
    instance.setKept(&handed);

    Log::write(QStringLiteral("app"), QStringLiteral("pornire ZUVO ") + QLatin1String(kZuvoVersion));
    // What killed processes left and the exports they cut off, settled by
    // the owner before the session opens, the temporaries' records while it
    // opens (start_settle.h).
    const StartSettled settled =
        settleAtStart(owner, support, Engine::workDir(), Settings::standard(), Records::meanwhile);
    SystemScheme systemScheme;
    ProjectModel& model = sharedModel();
    // The support folder made again under this process is claimed, or its
    // session left to the process that owns it now.
    SupportHold hold(support, instance, owner);
    model.setSessionGuard([&hold] { return hold.check(); });
    handed.setGuard([&hold] { return hold.check(); });
    ZuvoApp zuvo(Settings::standard(), model, ShortcutCenter::shared(), systemScheme);
    QObject::connect(
        &hold, &SupportHold::claimed, &zuvo,
        [&model, &handed] {
            model.writeSession();
            handed.writeAgain();
        },
        Qt::QueuedConnection);
    QObject::connect(&hold, &SupportHold::sessionLost, &zuvo, [&model, support] {
        model.setIssue(Notice{K::sessionNotKept, support});
    });
    if (const auto notice = settled.notice()) model.setIssue(*notice);
    zuvo.start();
    const auto held = [&model](const QString& file) {
        return model.imports().holds(QUrl::fromLocalFile(file).toLocalFile());
    };
    QObject::connect(&model.imports(), &ImportQueue::changed, &zuvo, [&handed, held] { handed.settle(held); });
    const auto open = [&zuvo, &handed, held](const QStringList& opened) {
        zuvo.openFiles(fileUrls(opened), [&handed, held, opened] {
            handed.given(opened);
            handed.settle(held);
        });
    };
    QObject::connect(&instance, &SingleInstance::filesOpened, &zuvo, open);
    handed.opening();
    if (!handed.left().isEmpty()) open(handed.left());
    if (!files.isEmpty()) zuvo.openFiles(fileUrls(files));
    const int status = QApplication::exec();
    // A quit lets go of the socket and the lock at once; a settling that
    // does not end within a moment ends with the process, as a kill would
    // end it.
    const bool settledInTime = letGoAtQuit(instance, hold.lock(), settled.records.get());
    // The lock let go, a start may own the session already: nothing more
    // is written there while the windows go.
    model.setSessionGuard([] { return false; });
    handed.setGuard([] { return false; });
    if (!settledInTime) std::_Exit(status);
    return status;
}
