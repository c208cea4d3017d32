// The command-line modes of ZUVO: which flag applies to an argument vector.
//
// Flags are whole arguments compared exactly. They are tested in a fixed
// order and the first one present decides, wherever it stands. A flag that
// takes arguments uses the ones right after its first occurrence, as they
// stand. The mode is refused with its usage line when too few follow, or
// when the line holds anything that is neither a flag nor one of the
// arguments right after a flag's first occurrence: a mode never leaves its
// arguments to the graphical start, nor runs on some of them.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace zuvo::app {

enum class StartMode {
    selftest,
    diagExport,
    updateDryRun,
    procCheck,
    renderConcepts,
    renderSegmented,
    videoCheck,
    extractCheck,
    multichCheck,
};

struct StartCommand {
    StartMode mode;
    QStringList args;
    // The flag was given the wrong number of arguments: the mode prints its
    // usage line and ends with status 2, touching nothing.
    bool misused = false;

    bool operator==(const StartCommand&) const = default;
};

// "--selftest", "--diag-export", ...
QString flagOf(StartMode mode);
int argumentCount(StartMode mode);
// "usage: ZUVO --multich-check AUDIO.wav OUT.json"
QString usageLine(StartMode mode);

// `argv` is the full argument vector, program path first. None: no mode,
// the graphical start goes on.
std::optional<StartCommand> dispatchCommand(const QStringList& argv);

} // namespace zuvo::app
