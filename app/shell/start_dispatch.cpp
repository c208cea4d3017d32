/*
 * Turns the argument vector into at most one mode to run, driven by a single table of flags. The
 * table's order sets which flag wins, and its argument counts set both what the mode receives and
 * which words are accounted for. A word left over turns the command into a misused one.
 */
#include "shell/start_dispatch.h"

#include <algorithm>
#include <array>
#include <vector>

namespace zuvo::app {

namespace {

struct FlagRow {
    StartMode mode;
    const char* flag;
    int args;
    const char* synopsis; // the arguments' names
};

// The order in which the flags are tested.
constexpr std::array<FlagRow, 9> kFlags{{
    {StartMode::selftest, "--selftest", 0, ""},
    {StartMode::diagExport, "--diag-export", 1, "ARCHIVE.zip"},
    {StartMode::updateDryRun, "--update-dry-run", 0, ""},
    {StartMode::procCheck, "--proc-check", 1, "OUT.json"},
    {StartMode::renderConcepts, "--render-concepts", 1, "DIR"},
    {StartMode::renderSegmented, "--render-segmented", 1, "DIR"},
    {StartMode::videoCheck, "--video-check", 3, "DIR AUDIO.wav OUT.json"},
    {StartMode::extractCheck, "--extract-check", 3, "MEDIA REFERENCE.wav OUT.json"},
    {StartMode::multichCheck, "--multich-check", 2, "AUDIO.wav OUT.json"},
}};

const FlagRow& row(StartMode mode) {
    for (const FlagRow& r : kFlags)
        if (r.mode == mode) return r;
    // Reached only for a value outside the table, since each StartMode has a row.
    return kFlags[0];
}

} // namespace

QString flagOf(StartMode mode) { return QLatin1String(row(mode).flag); }

int argumentCount(StartMode mode) { return row(mode).args; }

QString usageLine(StartMode mode) {
    const FlagRow& r = row(mode);
    QString line = QStringLiteral("usage: ZUVO ") + QLatin1String(r.flag);
    if (r.args > 0) line += QLatin1Char(' ') + QLatin1String(r.synopsis);
    return line;
}

std::optional<StartCommand> dispatchCommand(const QStringList& argv) {
    // Where each flag first stands; the program path is never a flag.
    std::array<qsizetype, kFlags.size()> at{};
    for (std::size_t i = 0; i < kFlags.size(); ++i) at[i] = argv.indexOf(QLatin1String(kFlags[i].flag), 1);
    // The first hit in table order wins, not the leftmost word: "--diag-export a.zip --selftest"
    // runs the self-test.
    const auto first = std::find_if(at.begin(), at.end(), [](qsizetype index) { return index >= 0; });
    if (first == at.end()) return std::nullopt;
    const FlagRow& chosen = kFlags[static_cast<std::size_t>(first - at.begin())];
    const StartCommand misused{chosen.mode, {}, true};
    // With "--diag-export" as the last word, 2 - (1 + 1) = 0 words follow where one is needed.
    if (argv.size() - (*first + 1) < chosen.args) return misused;

    // Every other word is a flag or an argument of one.
    std::vector<bool> placed(static_cast<std::size_t>(argv.size()), false);
    // An absent flag has -1 and marks nothing. Flags that were not chosen mark their arguments
    // too, so a.zip above is no stray word.
    for (std::size_t i = 0; i < kFlags.size(); ++i)
        for (qsizetype k = at[i]; k >= 0 && k <= at[i] + kFlags[i].args && k < argv.size(); ++k)
            placed[static_cast<std::size_t>(k)] = true;
    for (qsizetype k = 1; k < argv.size(); ++k) {
        const bool flag = std::any_of(kFlags.begin(), kFlags.end(),
                                      [&](const FlagRow& r) { return argv[k] == QLatin1String(r.flag); });
        // A repeated flag passes, but its arguments were not marked: in "--diag-export a.zip
        // --diag-export b.zip" the word b.zip makes the command misused.
        if (!flag && !placed[static_cast<std::size_t>(k)]) return misused;
    }
    return StartCommand{chosen.mode, argv.mid(*first + 1, chosen.args)};
}

} // namespace zuvo::app
