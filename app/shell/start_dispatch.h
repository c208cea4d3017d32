// The command-line modes of ZUVO: which flag applies to an argument vector.
//
// Flags are whole arguments compared exactly. They are tested in a fixed
// order and the first that applies wins, wherever it stands. A flag that
// takes arguments uses the ones right after its first occurrence, as they
// stand; with too few of them it is ignored (later occurrences too).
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

    bool operator==(const StartCommand&) const = default;
};

// "--selftest", "--diag-export", ...
QString flagOf(StartMode mode);
int argumentCount(StartMode mode);

// `argv` is the full argument vector, program path first. None: no mode,
// the graphical start goes on.
std::optional<StartCommand> dispatchCommand(const QStringList& argv);

} // namespace zuvo::app
