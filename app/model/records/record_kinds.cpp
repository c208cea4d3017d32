/*
 * Keeps one table per kind, pairing each value with its JSON text, and searches it in both
 * directions, so a text written from a kind reads back as that kind. The public functions only
 * choose the table.
 */
#include "model/records/record_kinds.h"

#include <array>
#include <utility>

namespace zuvo::app {

namespace {

template <typename E, std::size_t N>
QString textOf(const std::array<std::pair<E, const char*>, N>& table, E value) {
    for (const auto& [e, t] : table)
        if (e == value) return QString::fromLatin1(t);
    // Reached by a value that has no row: a kind added to an enum but not to its table compiles
    // and is written as an empty text.
    return {};
}

template <typename E, std::size_t N>
std::optional<E> kindOf(const std::array<std::pair<E, const char*>, N>& table, const QString& text) {
    for (const auto& [e, t] : table)
        if (text == QLatin1String(t)) return e;
    // The match is exact, case included: "l" names no side and "Music" no role.
    return std::nullopt;
}

// The size is given by hand and has to equal the number of rows. One too large still compiles and
// adds a row with the enum's first value and a null text.
constexpr std::array<std::pair<Role, const char*>, 4> kRoles{{
    {Role::Dialogue, "dialogue"},
    {Role::Music, "music"},
    {Role::Sfx, "sfx"},
    {Role::Unassigned, "unassigned"},
}};
constexpr std::array<std::pair<CleanMode, const char*>, 4> kCleanModes{{
    {CleanMode::Off, "off"},
    {CleanMode::Gentle, "gentle"},
    {CleanMode::Firm, "firm"},
    {CleanMode::Custom, "custom"},
}};
constexpr std::array<std::pair<PairSide, const char*>, 2> kSides{{
    {PairSide::Left, "L"},
    {PairSide::Right, "R"},
}};
constexpr std::array<std::pair<RoleSource, const char*>, 4> kRoleSources{{
    {RoleSource::Manual, "manual"},
    {RoleSource::Map, "map"},
    {RoleSource::Name, "name"},
    {RoleSource::ResolveTrackNames, "resolve-track-names"},
}};

} // namespace

QString text(Role role) { return textOf(kRoles, role); }
QString text(CleanMode mode) { return textOf(kCleanModes, mode); }
QString text(PairSide side) { return textOf(kSides, side); }
QString text(RoleSource source) { return textOf(kRoleSources, source); }

std::optional<Role> roleFromText(const QString& text) { return kindOf(kRoles, text); }
std::optional<CleanMode> cleanModeFromText(const QString& text) { return kindOf(kCleanModes, text); }
std::optional<PairSide> pairSideFromText(const QString& text) { return kindOf(kSides, text); }
std::optional<RoleSource> roleSourceFromText(const QString& text) { return kindOf(kRoleSources, text); }

} // namespace zuvo::app
