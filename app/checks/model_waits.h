// Waits of the checks on a project model: polls of its state with
// coroutine sleeps, on the main thread.
#pragma once

#include <QString>

#include <cstddef>

#include <qcoro/qcorotask.h>

namespace zuvo::app {
class ProjectModel;
}

namespace zuvo::app::checks {

// True once the model has a report and is neither rendering, stale,
// probing nor importing; false after `timeoutS` or at once on a blocking
// failure with no render running.
QCoro::Task<bool> idle(ProjectModel& model, double timeoutS);
// Returns when the model has `tracks` tracks and probes nothing, when its
// import of the files handed to importFiles() has ended with another count, or after
// `timeoutS`. Call it after importFiles(): a WAV file is probing from that call on.
QCoro::Task<> settle(ProjectModel& model, std::size_t tracks, double timeoutS);
// After an edit that asks for a render: about a second for it to show,
// then the idle wait (240 s).
QCoro::Task<bool> changed(ProjectModel& model);
// Returns once the model is rendering or `render` (its render task) has
// ended, or after `timeoutS`: a model starts its engine job only after the
// waveforms of new source files are made.
QCoro::Task<> renderStarted(ProjectModel& model, const QCoro::Task<>& render, double timeoutS);

// The work folder of the engine jobs that follow: $ZUVO_WORK_BASE (or the
// temporary folder) + "/w_" + name, set as ZUVO_WORK_DIR. Main thread only.
void work(const QString& name);

} // namespace zuvo::app::checks
