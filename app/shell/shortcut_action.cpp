/*
 * Keeps one constant table with a row for each action and answers the id, label, default binding,
 * repeat flag and group from it. A lookup by action indexes the table directly, so the rows must
 * follow the enumeration; a compile-time check enforces that. The lookup by id searches the rows
 * in turn.
 */
#include "shell/shortcut_action.h"

namespace zuvo::app {

namespace {

// Plain constant types let the whole table be built at compile time. The label is a text key, so
// the language is chosen when it is shown; mods combines KeyBinding flags, with 0 for none.
struct ActionRow {
    ShortcutAction action;
    const char* id;
    K label;
    const char* key;
    int mods;
    bool repeats;
    ShortcutGroup group;
};

constexpr int S = KeyBinding::kShift;
constexpr int C = KeyBinding::kCtrl;
constexpr int A = KeyBinding::kAlt;
using G = ShortcutGroup;
using SA = ShortcutAction;

// No two rows share both key and modifiers, so each default finds its own action: "s" alone is
// soloSel, with C it is saveProject.
constexpr std::array<ActionRow, kShortcutActionCount> kRows{{
    {SA::playPause, "playPause", K::scPlayPause, "space", 0, false, G::transport},
    {SA::toStart, "toStart", K::toStart, "return", 0, false, G::transport},
    {SA::back1, "back1", K::scBack1, "left", 0, true, G::transport},
    {SA::fwd1, "fwd1", K::scFwd1, "right", 0, true, G::transport},
    {SA::back10, "back10", K::scBack10, "left", S, true, G::transport},
    {SA::fwd10, "fwd10", K::scFwd10, "right", S, true, G::transport},
    {SA::prevTrack, "prevTrack", K::scPrevTrack, "up", 0, true, G::tracks},
    {SA::nextTrack, "nextTrack", K::scNextTrack, "down", 0, true, G::tracks},
    {SA::muteSel, "muteSel", K::scMuteSel, "m", 0, false, G::tracks},
    {SA::soloSel, "soloSel", K::scSoloSel, "s", 0, false, G::tracks},
    {SA::removeSel, "removeSel", K::scRemoveSel, "delete", C, false, G::tracks},
    {SA::zoomIn, "zoomIn", K::scZoomIn, "=", C, true, G::view},
    {SA::zoomOut, "zoomOut", K::scZoomOut, "-", C, true, G::view},
    {SA::zoomFit, "zoomFit", K::zoomFit, "0", C, false, G::view},
    {SA::toggleInspector, "toggleInspector", K::scInspector, "i", A | C, false, G::view},
    {SA::importAudio, "importAudio", K::importFiles, "i", C, false, G::file},
    {SA::openProject, "openProject", K::openProject, "o", C, false, G::file},
    {SA::saveProject, "saveProject", K::saveProject, "s", C, false, G::file},
    {SA::exportMix, "exportMix", K::exportBtn, "e", C, false, G::file},
}};

// A row missing from the end would be zero-filled and carry action 0 at a higher index, so a short
// table fails here as well as a misordered one.
constexpr bool rowsInEnumOrder() {
    for (size_t i = 0; i < kRows.size(); ++i)
        if (size_t(kRows[i].action) != i) return false;
    return true;
}
static_assert(rowsInEnumOrder());

const ActionRow& row(ShortcutAction action) { return kRows[size_t(action)]; }

} // namespace

const std::array<ShortcutAction, kShortcutActionCount>& allShortcutActions() {
    static const auto actions = [] {
        std::array<ShortcutAction, kShortcutActionCount> list{};
        for (size_t i = 0; i < list.size(); ++i) list[i] = kRows[i].action;
        return list;
    }();
    return actions;
}

// Stored overrides use these ids as keys, so renaming one detaches bindings already saved under
// it.
QString actionId(ShortcutAction action) { return QLatin1String(row(action).id); }

// The match is exact and case-sensitive: "PlayPause" gives no action.
std::optional<ShortcutAction> actionFromId(const QString& id) {
    for (const ActionRow& r : kRows)
        if (id == QLatin1String(r.id)) return r.action;
    return std::nullopt;
}

K actionLabel(ShortcutAction action) { return row(action).label; }

KeyBinding defaultBinding(ShortcutAction action) {
    return KeyBinding{QLatin1String(row(action).key), row(action).mods};
}

bool actionRepeats(ShortcutAction action) { return row(action).repeats; }

ShortcutGroup actionGroup(ShortcutAction action) { return row(action).group; }

K groupTitle(ShortcutGroup group) {
    switch (group) {
    case ShortcutGroup::transport:
        return K::menuTransport;
    case ShortcutGroup::tracks:
        return K::menuTracks;
    case ShortcutGroup::view:
        return K::scView;
    case ShortcutGroup::file:
        return K::scFile;
    }
    // Reached just for a value outside the enumeration; with no default label above, a compiler
    // can warn about a group left out.
    return K::scFile;
}

} // namespace zuvo::app
