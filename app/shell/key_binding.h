// One keyboard shortcut: a key name and a set of modifier bits.
//
// Modifier bits keep the stored format of "shortcuts.v1": 1 Shift, 2 Meta
// (the Super key), 4 Alt, 8 Ctrl. Ctrl is the menu modifier: a binding with
// Ctrl is served by a menu item, every other one by the shortcut centre's
// event filter.
#pragma once

#include <QKeySequence>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

#include "shell/core/lang.h"

class QKeyEvent;

namespace zuvo::app {

struct KeyBinding {
    static constexpr int kShift = 1;
    static constexpr int kMeta = 2;
    static constexpr int kAlt = 4;
    static constexpr int kCtrl = 8;

    // "space", "return", "tab", "delete" (Backspace), "forwardDelete",
    // "escape", "home", "end", "pageUp", "pageDown", "left", "right", "up",
    // "down", or one lower-case character; empty means no shortcut.
    QString key;
    int mods = 0;

    bool operator==(const KeyBinding&) const = default;

    bool hasCtrl() const { return (mods & kCtrl) != 0; }

    // The binding a key press makes; none for keys without one (function
    // keys, bare modifiers, control characters).
    static std::optional<KeyBinding> fromKey(int qtKey, Qt::KeyboardModifiers modifiers);
    static std::optional<KeyBinding> fromEvent(const QKeyEvent& event);

    // The key alone as a Qt key code; none for the empty key and unknown names.
    std::optional<int> keyEquivalent() const;
    // The menu shortcut: only bindings with Ctrl whose key has an equivalent.
    std::optional<QKeySequence> menuShortcut() const;

    // "Ctrl+Alt+I", "Shift+←", the localised "Space"; "—" for no key.
    QString label(Lang lang) const;

    // {"key": text, "mods": integer}; both required when read.
    nlohmann::json toJson() const;
    static std::optional<KeyBinding> fromJson(const nlohmann::json& value);
};

} // namespace zuvo::app
