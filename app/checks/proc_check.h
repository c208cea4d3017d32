// The processing check: legacy track and master settings, the chain object
// of every role and module, and the processing settings' JSON round trips
// in memory and, with ZUVO_STORAGE_ROOT, through a project file.
#pragma once

#include <QString>
#include <QStringList>

#include "checks/check_frame.h"
#include "checks/check_result.h"

namespace zuvo::app::checks {

// Runs every step: the failures and the extra results ("verificări",
// "fișier").
CheckResult procCheck();
// Writes the document ("fails", "ok" and the extra results) at `out` and
// gives the line and the status.
FrameReport procReport(const CheckResult& result, const QString& out);
[[noreturn]] void runProcCheck(const QString& out);

} // namespace zuvo::app::checks
