#include "shell/start_dispatch.h"

#include <array>

namespace zuvo::app {

namespace {

struct FlagRow {
    StartMode mode;
    const char* flag;
    int args;
};

// The order in which the flags are tested.
constexpr std::array<FlagRow, 9> kFlags{{
    {StartMode::selftest, "--selftest", 0},
    {StartMode::diagExport, "--diag-export", 1},
    {StartMode::updateDryRun, "--update-dry-run", 0},
    {StartMode::procCheck, "--proc-check", 1},
    {StartMode::renderConcepts, "--render-concepts", 1},
    {StartMode::renderSegmented, "--render-segmented", 1},
    {StartMode::videoCheck, "--video-check", 3},
    {StartMode::extractCheck, "--extract-check", 3},
    {StartMode::multichCheck, "--multich-check", 2},
}};

const FlagRow& row(StartMode mode) {
    for (const FlagRow& r : kFlags)
        if (r.mode == mode) return r;
    return kFlags[0];
}

} // namespace

QString flagOf(StartMode mode) { return QLatin1String(row(mode).flag); }

int argumentCount(StartMode mode) { return row(mode).args; }

std::optional<StartCommand> dispatchCommand(const QStringList& argv) {
    for (const FlagRow& r : kFlags) {
        // The program path is never a flag.
        const qsizetype at = argv.indexOf(QLatin1String(r.flag), 1);
        if (at < 0) continue;
        if (argv.size() - (at + 1) < r.args) continue;
        return StartCommand{r.mode, argv.mid(at + 1, r.args)};
    }
    return std::nullopt;
}

} // namespace zuvo::app
