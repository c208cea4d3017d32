// The video check: the video monitor end to end through a private project
// model, or with ZUVO_VIDEO_CHECK_ONLY=extract the extraction probe alone.
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include "checks/check_result.h"

namespace zuvo::app {
class Settings;
}

namespace zuvo::app::checks {

class RunFolder;

QCoro::Task<CheckResult> videoCheck(QString dir, QString wav, RunFolder& run);

} // namespace zuvo::app::checks
