/*
 * Takes one check from its arguments to the end of the process. `runCheckMode` settles the result
 * path first, then makes the run folder, waits for the chosen check, and hands its result to
 * `reportFrame`, which writes the result document and builds the output lines and exit status.
 * `finish` prints them and does not return. Failures along the way become entries in `fails`, so
 * they share one output form. For the multich mode, environment variables pick the check.
 */
#include "checks/check_frame.h"

#include "base/app_version.h"
#include "checks/edit_check.h"
#include "checks/end_process.h"
#include "checks/extract_check.h"
#include "checks/multich_check.h"
#include "checks/pairs_check.h"
#include "checks/run_folder.h"
#include "checks/video_check.h"

namespace zuvo::app::checks {

namespace {

QString summaryName(CheckMode mode) {
    switch (mode) {
    case CheckMode::video:
        return QStringLiteral("VIDEO CHECK");
    case CheckMode::extract:
        return QStringLiteral("EXTRACT CHECK");
    case CheckMode::multich:
        return QStringLiteral("MULTICH CHECK");
    }
    // Reached just for a value outside the enumerators.
    return {};
}

// `args` is taken by value so the coroutine owns its copy while suspended; `run` and `transport`
// are references and must outlive the task. An argument that was not given reads as an empty
// string through `value()`.
QCoro::Task<CheckResult> chosenCheck(CheckMode mode, QStringList args, RunFolder& run, const CheckRunner& transport) {
    if (mode == CheckMode::video) co_return co_await videoCheck(args.value(0), args.value(1), run);
    if (mode == CheckMode::extract) co_return co_await extractCheck(args.value(0), args.value(1), args.value(2));
    switch (multichChoice()) {
    case MultichChoice::transport:
        // Without a runner the choice ends as a failed check, not as a call to nothing.
        if (transport) co_return co_await transport(args, run);
        co_return missingCheck(QStringLiteral("transport"));
    case MultichChoice::edit:
        co_return co_await editCheck(args.value(0), args.value(1), run.settings());
    case MultichChoice::pairs:
        co_return co_await pairsCheck(args.value(0), args.value(1), run.settings());
    case MultichChoice::channels:
        co_return co_await multichannelCheck(args.value(0), args.value(1), run.settings());
    }
    co_return missingCheck(QString());
}

} // namespace

// Tells a variable set to nothing from one that is not set: `ZUVO_PAIRS=` still gives a value, and
// so still selects the pairs check.
std::optional<QString> envVar(const char* name) {
    if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
    return qEnvironmentVariable(name);
}

// The order is the precedence: with both ZUVO_TRANSPORT and ZUVO_PAIRS set, transport wins.
MultichChoice multichChoice() {
    if (envVar("ZUVO_TRANSPORT")) return MultichChoice::transport;
    if (envVar("ZUVO_EDIT_JSON")) return MultichChoice::edit;
    if (envVar("ZUVO_PAIRS")) return MultichChoice::pairs;
    return MultichChoice::channels;
}

Json resultDocument(CheckMode mode, const CheckResult& result) {
    // Keys are set on `doc` below, so a `rest` that is not an object is replaced by an empty one.
    // The keys set here overwrite equal ones from the check.
    Json doc = result.rest.is_object() ? result.rest : Json::object();
    doc["eșecuri"] = textArray(result.fails);
    if (mode != CheckMode::extract) doc["versiune"] = kZuvoVersion;
    return doc;
}

FrameReport reportFrame(CheckMode mode, const CheckResult& result, const QString& out) {
    FrameReport report;
    if (const auto written = writeResultFile(out, resultDocument(mode, result)); !written)
        report.errors << QStringLiteral("ZUVO: cannot write %1: %2").arg(out, written.error());
    for (const QString& fail : result.fails) report.lines << QStringLiteral("FAIL ") + fail;
    // The summary comes last, after one FAIL line per entry: two fails in video mode end with
    // "VIDEO CHECK: 2 eșecuri" and status 1.
    report.lines << (result.fails.isEmpty()
                         ? summaryName(mode) + QStringLiteral(" OK")
                         : QStringLiteral("%1: %2 eșecuri").arg(summaryName(mode)).arg(result.fails.size()));
    report.status = result.fails.isEmpty() ? 0 : 1;
    return report;
}

CheckResult missingCheck(const QString& name) {
    return {{QStringLiteral("verificarea „%1” lipsește din această versiune").arg(name)}, Json::object()};
}

// Has the shape of a report with one fail, but writes no document, since the path for it is what
// was refused.
FrameReport refusedFrame(CheckMode mode, const QString& refusal) {
    return {{QStringLiteral("FAIL ") + refusal, QStringLiteral("%1: 1 eșecuri").arg(summaryName(mode))}, {}, 1};
}

namespace {

// Prints the report and ends the process with its status.
[[noreturn]] void finish(const FrameReport& report) {
    for (const QString& line : report.errors) printError(line);
    for (const QString& line : report.lines) printLine(line);
    endProcess(report.status);
}

} // namespace

void runCheckMode(CheckMode mode, const QStringList& args, const CheckRunner& transport) {
    // The multich checks take the result path as their second argument, the other modes as their
    // third.
    const QString out = mode == CheckMode::multich ? args.value(1) : args.value(2);
    // Comes before the folder and the check, so a refused path costs no work; `finish` does not
    // return, so the rest runs just with an accepted one.
    if (const auto refusal = resultPathRefusal(out)) finish(refusedFrame(mode, *refusal));
    RunFolder run;
    // A folder that could not be made becomes an ordinary failed result, so it still reaches the
    // result document.
    CheckResult result = run.ok() ? waitMain(chosenCheck(mode, args, run, transport))
                                  : CheckResult{{QStringLiteral("dosar de lucru: ") + run.error()}, Json::object()};
    finish(reportFrame(mode, result, out));
}

} // namespace zuvo::app::checks
