#pragma once
// The kinds a track's text fields take, with the JSON text of each written
// once. The records hold the kinds; the texts appear only where the records
// are written and read (their field lists) and in logs.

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

// The same by the kind's type, for the records' field readers.
template <typename E>
std::optional<E> kindFromText(const QString& text);
template <>
inline std::optional<Role> kindFromText<Role>(const QString& text) {
    return roleFromText(text);
}
template <>
inline std::optional<CleanMode> kindFromText<CleanMode>(const QString& text) {
    return cleanModeFromText(text);
}
template <>
inline std::optional<PairSide> kindFromText<PairSide>(const QString& text) {
    return pairSideFromText(text);
}
template <>
inline std::optional<RoleSource> kindFromText<RoleSource>(const QString& text) {
    return roleSourceFromText(text);
}

} // namespace zuvo::app
