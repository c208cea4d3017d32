#include "checks/video_check.h"

#include "checks/check_frame.h"
#include "checks/run_folder.h"
#include "checks/video_monitor_check.h"
#include "checks/video_probe_extract.h"

namespace zuvo::app::checks {

QCoro::Task<CheckResult> videoCheck(QString dir, QString wav, RunFolder& run) {
    if (envVar("ZUVO_VIDEO_CHECK_ONLY") == QStringLiteral("extract"))
        co_return co_await video_probe::extraction(dir, wav, run.settings(), run.path());
    co_return co_await videoMonitorCheck(dir, wav, run);
}

} // namespace zuvo::app::checks
