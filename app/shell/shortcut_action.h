// The named keyboard actions, their default bindings and their sections in
// the shortcuts window. The enumeration order is the order of every list and
// of every binding search.
#pragma once

#include <QString>

#include <array>
#include <optional>

#include "shell/core/text_keys.h"
#include "shell/key_binding.h"

namespace zuvo::app {

enum class ShortcutAction {
    playPause,
    toStart,
    back1,
    fwd1,
    back10,
    fwd10,
    prevTrack,
    nextTrack,
    muteSel,
    soloSel,
    removeSel,
    zoomIn,
    zoomOut,
    zoomFit,
    toggleInspector,
    importAudio,
    openProject,
    saveProject,
    exportMix,
};
inline constexpr int kShortcutActionCount = 19;

enum class ShortcutGroup { transport, tracks, view, file };
inline constexpr std::array kAllShortcutGroups{ShortcutGroup::transport, ShortcutGroup::tracks, ShortcutGroup::view,
                                               ShortcutGroup::file};

// Every action in enumeration order.
const std::array<ShortcutAction, kShortcutActionCount>& allShortcutActions();

// The text id ("playPause"), stored in "shortcuts.v1".
QString actionId(ShortcutAction action);
std::optional<ShortcutAction> actionFromId(const QString& id);
K actionLabel(ShortcutAction action);
KeyBinding defaultBinding(ShortcutAction action);
// Whether holding the key repeats the action.
bool actionRepeats(ShortcutAction action);
ShortcutGroup actionGroup(ShortcutAction action);
// The section title of a group in the shortcuts window.
K groupTitle(ShortcutGroup group);

} // namespace zuvo::app
