// The video probe: on this machine, how far the monitor's picture is from
// the transport's sound, whether its rate correction moves the picture the
// right way without touching the audio, whether the mix stays the same,
// and what the devices say about their delays; then the extraction probe.
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include "checks/check_result.h"

namespace zuvo::app {
class PlayerEngine;
class ProjectModel;
class Settings;
} // namespace zuvo::app

namespace zuvo::app::checks::video_probe {

// `m` is the video check's model, holding a rendered mix; the probe's own
// model plays on `playback` too. `extractBase` holds the extraction's work
// folder (video_probe::extractionBase()).
QCoro::Task<CheckResult> run(QString dir, QString wav, ProjectModel& m, PlayerEngine& playback, Settings& settings,
                             QString extractBase);

} // namespace zuvo::app::checks::video_probe
