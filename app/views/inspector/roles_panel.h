// The roles panel in the Master tab's roles fold: how many audible tracks
// carry each role (with a warning where the master bus needs a missing role
// or tracks are unassigned), the effective master processing of the last
// render, and one role picker per group of Resolve track names with the
// naming convention's suggestion. It changes roles only by group.
#pragma once

#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "model/records/master_settings.h"
#include "model/records/summary.h"
#include "model/records/track.h"
#include "shell/core/lang.h"
#include "shell/core/text_keys.h"
#include "views/inspector/shape.h"

namespace zuvo::app {

class WindowState;

namespace insp {

struct RoleChip {
    K name;
    int count = 0;
    bool warn = false;
    bool operator==(const RoleChip&) const = default;
};
// Dialogue, music, effects and unassigned, counted over the audible tracks.
std::array<RoleChip, 4> roleChips(const std::vector<Track>& tracks, const MasterSettings& master);

// The convention's role for the group's name when the group's role differs
// from it (or is mixed); none otherwise.
std::optional<Role> groupSuggestion(const RoleGroup& group, const std::map<QString, Role>& table);

// The group's heading: its name, " · ", the count and the word for tracks
// ("DX · 4 tracks"; one track, "DX · 1 track").
QString groupLine(const RoleGroup& group, Lang lang);

class RolesPanel : public QWidget {
    Q_OBJECT
public:
    explicit RolesPanel(WindowState& state, QWidget* parent = nullptr);
    // What decides the panel's rows: the number of lines and the groups.
    static RolesShape shape(const WindowState& state);

public slots:
    void refresh();

private:
    WindowState& state_;
    std::vector<std::function<void()>> refreshers_;
};

} // namespace insp
} // namespace zuvo::app
