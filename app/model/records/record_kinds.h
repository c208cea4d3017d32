#pragma once
// The kinds a track's text fields take, with the JSON text of each written
// once. The records keep the texts (as the project files have them); code
// that decides by kind compares through these.

#include <optional>

#include <QString>

namespace zuvo::app {

// A track's role ("role").
enum class Role { Dialogue, Music, Sfx, Unassigned };
// The legacy and the per-track clean-up strength ("clean").
enum class CleanMode { Off, Gentle, Firm, Custom };
// The half of a split stereo pair ("side").
enum class PairSide { Left, Right };
// Where a track's role came from ("roleSource").
enum class RoleSource { Manual, Map, Name, ResolveTrackNames };

QString text(Role role);
QString text(CleanMode mode);
QString text(PairSide side);
QString text(RoleSource source);

// The kind of a text; none for a text that names none.
std::optional<Role> roleFromText(const QString& text);
std::optional<CleanMode> cleanModeFromText(const QString& text);
std::optional<PairSide> pairSideFromText(const QString& text);
std::optional<RoleSource> roleSourceFromText(const QString& text);

} // namespace zuvo::app
