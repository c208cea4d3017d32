// What decides which widgets the inspector builds. While the shape stays
// the same a change refreshes the widgets in place, so a control in use is
// never replaced; a different shape builds the tab again.
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "shell/core/lang.h"

namespace zuvo::app::insp {

// The processing section's rows; the default is an unassigned track's
// title and hint.
struct ProcShape {
    bool assigned = false;
    bool dialogue = false;
    bool noiseShown = false;
    bool on = false;
    bool advanced = false;
    std::array<bool, 5> modules{}; // in the order of kModules
    bool customClean = false;
    bool operator==(const ProcShape&) const = default;
};

// The roles panel's lines and its groups of track names with their tracks.
struct RolesShape {
    std::size_t lines = 0;
    std::vector<std::pair<QString, QStringList>> groups;
    bool operator==(const RolesShape&) const = default;
};

// The Master tab: which cards show their parameters and the roles panel
// while its fold is open.
struct MasterShape {
    bool on = false;
    bool duck = false;
    bool balance = false;
    bool normalize = false;
    bool limiter = false;
    bool exact = false;
    std::optional<RolesShape> roles;
    bool operator==(const MasterShape&) const = default;
};

// The Track tab: the selected track (none: the hint alone), whether its
// channel rows show, their buttons while the fold is open, and the
// processing section when the tab has one.
struct TrackShape {
    std::optional<QString> trackId;
    bool chanShown = false;
    bool channel = false;
    bool channelR = false;
    bool relink = false;
    bool propose = false;
    bool mapSaved = false;
    std::optional<ProcShape> proc;
    bool operator==(const TrackShape&) const = default;
};

// The column's content: the language, the style and scheme, the open folds
// and cards, the tab on show, and whether it is a still image.
struct Shape {
    Lang lang = Lang::ro;
    bool dark = false;
    bool flat = false;
    QString open;
    std::variant<TrackShape, MasterShape> tab;
    bool still = false;
    bool operator==(const Shape&) const = default;
};

} // namespace zuvo::app::insp
