// The frame of the check modes: run one check on the main thread while the
// event loop turns, write its result file, print its lines, end the process.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "checks/check_result.h"

namespace zuvo::app::checks {

enum class CheckMode { video, extract, multich };
// The check of the multichannel mode, chosen by which variable is present.
enum class MultichChoice { transport, edit, pairs, channels };

// The variable's value as it is (the empty text included); none when unset.
std::optional<QString> envVar(const char* name);
MultichChoice multichChoice();

struct FrameReport {
    QStringList lines;  // standard output
    QStringList errors; // standard error: a result file not written
    int status = 0;
};

// The document of a result: `rest`, then "eșecuri" and, except for the
// extraction check, "versiune".
Json resultDocument(CheckMode mode, const CheckResult& result);
// Writes the result file at `out`, then gives the lines and the status.
FrameReport reportFrame(CheckMode mode, const CheckResult& result, const QString& out);
// The lines and the status of a mode refused before its check started: the
// refusal as its one failure.
FrameReport refusedFrame(CheckMode mode, const QString& refusal);

// Turns the event loop until the task ends; main thread only.
template <typename T>
T waitMain(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
}

// The result of a check this build does not have: one failure naming it.
CheckResult missingCheck(const QString& name);

class RunFolder;
// A check that lives above this library (it needs the shell's objects),
// handed in by the shell.
using CheckRunner = std::function<QCoro::Task<CheckResult>(QStringList args, RunFolder& run)>;

// A whole mode with the command line's arguments; never returns. A result
// path that cannot be written is refused before the check starts. The
// transport check runs `transport` (missing when none is given).
[[noreturn]] void runCheckMode(CheckMode mode, const QStringList& args, const CheckRunner& transport = {});

} // namespace zuvo::app::checks
