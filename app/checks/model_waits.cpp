/*
 * Polls a project model until it reaches a state the checks can go on from, and names the work
 * folder for its jobs. Each wait tests the state before it sleeps, so a state already reached
 * costs no delay. changed() builds on idle(), which by itself could accept the report of the
 * render before an edit.
 */
#include "checks/model_waits.h"

#include <QDir>
#include <QElapsedTimer>

#include <chrono>

#include <qcoro/qcorotimer.h>

#include "model/import_queue.h"
#include "model/project_model.h"
#include "model/render_results.h"

namespace zuvo::app::checks {

using namespace std::chrono_literals;

QCoro::Task<bool> idle(ProjectModel& model, double timeoutS) {
    QElapsedTimer clock;
    clock.start();
    while (true) {
        // The time limit is tested first, so a limit of 0 gives false even for an idle model.
        if (clock.elapsed() >= timeoutS * 1000) co_return false;
        if (!model.results().rendering() && !model.results().stale() && model.results().report() &&
            !model.imports().probing() && !model.imports().importing())
            co_return true;
        if (model.results().blocked() && !model.results().rendering()) co_return false;
        co_await QCoro::sleepFor(100ms);
    }
}

QCoro::Task<> settle(ProjectModel& model, std::size_t tracks, double timeoutS) {
    QElapsedTimer clock;
    clock.start();
    while (true) {
        if (clock.elapsed() >= timeoutS * 1000) co_return;
        if (!model.imports().probing()) {
            // The right count is enough, even while the import is still marked as running.
            if (model.tracks().size() == tracks) co_return;
            // The import ended with another count: waiting changes nothing.
            if (!model.imports().importing()) co_return;
        }
        co_await QCoro::sleepFor(100ms);
    }
}

QCoro::Task<bool> changed(ProjectModel& model) {
    // 50 sleeps of 20 ms make the second. If nothing shows by then, idle() judges the state as it
    // stands.
    for (int i = 0; i < 50 && !model.results().stale() && !model.results().rendering(); ++i)
        co_await QCoro::sleepFor(20ms);
    co_return co_await idle(model, 240);
}

// `render` is held by reference, so the caller must keep the task alive until this wait ends.
QCoro::Task<> renderStarted(ProjectModel& model, const QCoro::Task<>& render, double timeoutS) {
    QElapsedTimer clock;
    clock.start();
    while (!model.results().rendering() && !render.isReady() && clock.elapsed() < timeoutS * 1000)
        co_await QCoro::sleepFor(10ms);
}

void work(const QString& name) {
    const QString base = qEnvironmentVariableIsSet("ZUVO_WORK_BASE") ? qEnvironmentVariable("ZUVO_WORK_BASE")
                                                                     : QDir::tempPath() + QLatin1Char('/');
    qputenv("ZUVO_WORK_DIR", (base + QStringLiteral("/w_") + name).toLocal8Bit());
}

} // namespace zuvo::app::checks
