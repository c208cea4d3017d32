/*
 * Creates a uniquely named temporary folder and, only if that worked, fills in unset environment
 * variables and opens the settings store inside it.
 */
#include "checks/run_folder.h"

#include <QDir>

#include "shell/core/log.h"

namespace zuvo::app::checks {

RunFolder::RunFolder() : dir_(QDir::temp().filePath(QStringLiteral("zuvo-check-XXXXXX"))) {
    dir_.setAutoRemove(false);
    // settings_ stays null here, so callers must check ok() before using settings().
    if (!dir_.isValid()) return;
    if (!qEnvironmentVariableIsSet("ZUVO_SUPPORT_DIR")) qputenv("ZUVO_SUPPORT_DIR", filePath("support").toLocal8Bit());
    if (!qEnvironmentVariableIsSet("ZUVO_WORK_BASE")) qputenv("ZUVO_WORK_BASE", filePath("work").toLocal8Bit());
    settings_ = std::make_unique<Settings>(filePath(QStringLiteral("settings.json")));
    Log::write(QStringLiteral("check"), QStringLiteral("dosarul rulării: ") + path());
}

} // namespace zuvo::app::checks
