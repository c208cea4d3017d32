/*
 * Converts between Qt key codes and the form a shortcut is stored in, a key name with modifier
 * bits. A press comes in through fromEvent() and fromKey(), a saved record through fromJson(). On
 * the way out, menuShortcut() builds on keyEquivalent() to give Qt a key sequence, label() makes
 * the text shown and toJson() the record. One table of named keys serves both directions, so a key
 * stored by name finds its Qt code again.
 */
#include "shell/key_binding.h"

#include <QKeyEvent>

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

namespace zuvo::app {

namespace {

struct NamedKey {
    int qtKey;
    const char* name;
    const char16_t* glyph; // null: localised (space)
};

// Keys known by name, in the order their glyphs are looked up.
constexpr std::array kNamedKeys{
    NamedKey{Qt::Key_Space, "space", nullptr},
    NamedKey{Qt::Key_Return, "return", u"↩"},
    NamedKey{Qt::Key_Tab, "tab", u"⇥"},
    NamedKey{Qt::Key_Backspace, "delete", u"⌫"},
    NamedKey{Qt::Key_Delete, "forwardDelete", u"⌦"},
    NamedKey{Qt::Key_Escape, "escape", u"⎋"},
    NamedKey{Qt::Key_Home, "home", u"Home"},
    NamedKey{Qt::Key_End, "end", u"End"},
    NamedKey{Qt::Key_PageUp, "pageUp", u"PgUp"},
    NamedKey{Qt::Key_PageDown, "pageDown", u"PgDn"},
    NamedKey{Qt::Key_Left, "left", u"←"},
    NamedKey{Qt::Key_Right, "right", u"→"},
    NamedKey{Qt::Key_Up, "up", u"↑"},
    NamedKey{Qt::Key_Down, "down", u"↓"},
};

const NamedKey* namedKey(const QString& name) {
    for (const NamedKey& k : kNamedKeys)
        if (name == QLatin1String(k.name)) return &k;
    return nullptr;
}

const NamedKey* namedKey(int qtKey) {
    // The keypad's Enter and the main Return make the same binding.
    if (qtKey == Qt::Key_Enter) qtKey = Qt::Key_Return;
    // Qt reports Shift+Tab as Key_Backtab. Shift still arrives in the modifiers, so the press is
    // kept as "tab" with the Shift bit.
    if (qtKey == Qt::Key_Backtab) qtKey = Qt::Key_Tab;
    for (const NamedKey& k : kNamedKeys)
        if (k.qtKey == qtKey) return &k;
    return nullptr;
}

// Qt's codes for keys without a character start at 0x01000000, so a function key such as F1 is
// refused by the last test, the one against the end of Unicode.
bool unusableScalar(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x85 || c == 0x2028 || c == 0x2029 ||
           (c >= 0xF700 && c <= 0xF8FF) || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF;
}

// Modifier bits and their label prefixes, in the order Qt writes them.
constexpr std::array<std::pair<int, const char*>, 4> kModifierWords{{
    {KeyBinding::kCtrl, "Ctrl+"},
    {KeyBinding::kAlt, "Alt+"},
    {KeyBinding::kShift, "Shift+"},
    {KeyBinding::kMeta, "Meta+"},
}};

} // namespace

std::optional<KeyBinding> KeyBinding::fromKey(int qtKey, Qt::KeyboardModifiers modifiers) {
    KeyBinding binding;
    // Names are tried first: Escape and the arrows have codes above 0x10FFFF, which the character
    // test below would refuse.
    if (const NamedKey* named = namedKey(qtKey)) {
        binding.key = QLatin1String(named->name);
    } else {
        const auto scalar = char32_t(qtKey);
        if (qtKey <= 0 || unusableScalar(scalar)) return std::nullopt;
        // Key_A is 0x41 and becomes "a" with or without Shift, which is kept in the bits alone.
        binding.key = QString::fromUcs4(&scalar, 1).toLower();
        if (binding.key.isEmpty()) return std::nullopt;
        // Keep the first character only (a lower-case form may be longer).
        binding.key = binding.key.left(binding.key.at(0).isHighSurrogate() ? 2 : 1);
    }
    // Other modifiers, such as Qt's keypad one, are dropped: a keypad digit makes the same binding
    // as the digit in the main row.
    if (modifiers & Qt::ShiftModifier) binding.mods |= kShift;
    if (modifiers & Qt::MetaModifier) binding.mods |= kMeta;
    if (modifiers & Qt::AltModifier) binding.mods |= kAlt;
    if (modifiers & Qt::ControlModifier) binding.mods |= kCtrl;
    return binding;
}

std::optional<KeyBinding> KeyBinding::fromEvent(const QKeyEvent& event) {
    return fromKey(event.key(), event.modifiers());
}

std::optional<int> KeyBinding::keyEquivalent() const {
    if (key.isEmpty()) return std::nullopt;
    if (const NamedKey* named = namedKey(key)) return named->qtKey;
    const QList<uint> scalars = key.toUcs4();
    if (scalars.size() != 1) return std::nullopt;
    // Qt names letter keys by their upper-case form.
    const QString upper = key.toUpper();
    const QList<uint> upperScalars = upper.toUcs4();
    // "a" gives 0x41, Qt's Key_A. "ß" grows to "SS" in upper case, two characters, so its own code
    // 0xDF is used instead.
    return int(upperScalars.size() == 1 ? upperScalars[0] : scalars[0]);
}

std::optional<QKeySequence> KeyBinding::menuShortcut() const {
    const auto equivalent = keyEquivalent();
    if (!hasCtrl() || !equivalent) return std::nullopt;
    int combined = *equivalent | Qt::ControlModifier;
    if (mods & kShift) combined |= Qt::ShiftModifier;
    if (mods & kMeta) combined |= Qt::MetaModifier;
    if (mods & kAlt) combined |= Qt::AltModifier;
    return QKeySequence(combined);
}

QString KeyBinding::label(Lang lang) const {
    if (key.isEmpty()) return QStringLiteral("—");
    QString text;
    for (const auto& [bit, word] : kModifierWords)
        if (mods & bit) text += QLatin1String(word);
    if (const NamedKey* named = namedKey(key))
        text += named->glyph ? QString::fromUtf16(named->glyph) : L(K::keySpace, lang);
    else text += key.toUpper();
    return text;
}

nlohmann::json KeyBinding::toJson() const { return nlohmann::json{{"key", key.toStdString()}, {"mods", mods}}; }

std::optional<KeyBinding> KeyBinding::fromJson(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto key = value.find("key");
    const auto mods = value.find("mods");
    if (key == value.end() || mods == value.end() || !key->is_string() || !mods->is_number_integer())
        return std::nullopt;
    // Read at 64 bits and checked before the cast: 4294967304 would otherwise narrow to 8 and pass
    // for Ctrl.
    const auto bits = mods->get<std::int64_t>();
    if (bits < INT_MIN || bits > INT_MAX) return std::nullopt;
    // The key text is taken as it is; a longer name that the table lacks loads here and gets no
    // key code from keyEquivalent().
    return KeyBinding{QString::fromStdString(key->get<std::string>()), int(bits)};
}

} // namespace zuvo::app
