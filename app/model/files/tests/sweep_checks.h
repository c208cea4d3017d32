// What the tests of the start's sweep share: its log, and a start's
// settling as the owner.
#pragma once

#include <QString>

#include "model/files/start_settle.h"
#include "shell/core/file_lock.h"
#include "shell/core/log.h"
#include "shell/core/settings.h"
#include "shell/core/tests/test_files.h"

namespace zuvo::app::test {

using State = FileLock::State;

inline QString sweepLogText() { return QString::fromUtf8(readAll(Log::url())); }

// Whether one line of `log` tells `what` of `item`.
inline bool saidOnOneLine(const QString& log, const QString& what, const QString& item) {
    for (const QString& line : log.split('\n'))
        if (line.contains(what) && line.contains(item)) return true;
    return false;
}

// A start's settling as the owner holding `owner` (or not).
inline void settle(const FileLock& owner, const QString& support, const QString& work) {
    const Settings settings(support + "/config/ZUVO.json");
    (void)settleAtStart(owner, support, work, settings);
}

} // namespace zuvo::app::test
