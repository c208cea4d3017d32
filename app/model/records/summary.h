#pragma once
// The master bus in words: one summary line per master function, the role
// bookkeeping behind it, the warning for a mix above 0 dBFS and the note on
// what tracks returned to Resolve contain. Pure functions of their inputs.

#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "model/records/master_settings.h"
#include "model/records/report.h"
#include "model/records/track.h"
#include "shell/core/lang.h"

namespace zuvo::app {

struct ProcLine {
    enum class State { Applied, NotApplied, Off, Ready };
    K key; // the function's title
    State state;
    QString detail; // already in the chosen language

    bool operator==(const ProcLine&) const = default;
};

struct RoleGroup {
    QString id;                       // the key taken from the tracks' labels
    QStringList ids;                  // its tracks, in track order
    std::optional<OrText<Role>> role; // shared by every track of the group
    int count = 0;

    bool operator==(const RoleGroup&) const = default;
};

// The tracks heard in the mix: the soloed unmuted ones when any is soloed,
// else every unmuted one.
std::vector<Track> audibleTracks(const std::vector<Track>& tracks);
// How many audible tracks carry exactly this role.
int roleCount(const std::vector<Track>& tracks, Role role);
// Groups of labelled tracks, keyed by the label's leading letters in upper
// case (or the label itself when it starts with no letter).
std::vector<RoleGroup> roleGroups(const std::vector<Track>& tracks);

// Ducking, balance, normalisation and ceiling, or the single "Master off"
// line; `m` is the master part of the report shown (none before a render).
std::vector<ProcLine> processingLines(const std::vector<Track>& tracks, const MasterSettings& master,
                                      const std::optional<Report::Master>& m, Lang lang);

// The warning for a current mix whose sample or true peak lies above 0;
// none without a current report or levels.
std::optional<QString> overZeroWarning(const std::optional<Report>& current, const MasterSettings& master, Lang lang);

QString returnedTracksNote(Lang lang, bool masterOn, bool limiter);

} // namespace zuvo::app
