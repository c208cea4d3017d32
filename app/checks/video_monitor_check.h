// The video check's own steps: the video monitor end to end through a
// private project model, without a window; then the video probe.
#pragma once

#include <QString>

#include <vector>

#include <qcoro/qcorotask.h>

#include "checks/check_result.h"

namespace zuvo::app {
class VideoMonitor;
struct VideoState;
enum class VideoOutside;
} // namespace zuvo::app

namespace zuvo::app::checks {

class RunFolder;

// `dir` holds the fixture clips; `wav` is the audio of the check's project;
// `extractBase` holds the extraction probe's work folder.
QCoro::Task<CheckResult> videoMonitorCheck(QString dir, QString wav, RunFolder& run, QString extractBase);

// "ready", "unsupported(videoNotPlayable)", …
QString stateText(const VideoState& state);
QString outsideText(VideoOutside outside);

// Statistics of drift samples: the largest absolute value, the 95th
// percentile and the median, each -1 without samples.
struct DriftFigures {
    double max = -1;
    double p95 = -1;
    double median = -1;
};
DriftFigures driftFigures(std::vector<double> samplesMs);

} // namespace zuvo::app::checks
