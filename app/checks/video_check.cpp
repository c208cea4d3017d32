#include "checks/video_check.h"

#include "checks/check_frame.h"
#include "checks/run_folder.h"
#include "checks/video_monitor_check.h"
#include "checks/video_probe_extract.h"

namespace zuvo::app::checks {

QCoro::Task<CheckResult> videoCheck(QString dir, QString wav, RunFolder& run) {
    // Taken before the whole check points ZUVO_WORK_DIR at its own folders:
    // both forms extract under the caller's.
    const QString extractBase = video_probe::extractionBase(run.path());
    if (envVar("ZUVO_VIDEO_CHECK_ONLY") == QStringLiteral("extract"))
        co_return co_await video_probe::extraction(dir, wav, run.settings(), extractBase);
    co_return co_await videoMonitorCheck(dir, wav, run, extractBase);
}

} // namespace zuvo::app::checks
