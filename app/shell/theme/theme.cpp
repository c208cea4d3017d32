/*
 * Builds the colour tables of the two visual styles and turns the style and appearance settings
 * into stored text, captions and a light or dark choice. isDark() settles the scheme from the
 * setting and the system, and palette() then picks one of four builders by style and scheme. Each
 * dark builder starts from the light one of its style and replaces fields, so a field it leaves
 * out keeps its light value. The functions hold no state and return a fresh Palette by value.
 */
#include "shell/theme/theme.h"

namespace zuvo::app {

namespace {

// Splits 0xRRGGBB into its bytes: 0x4376A1 gives red 67, green 118, blue 161. The result is
// opaque, and bits above the lowest 24 are ignored.
QColor hex(unsigned rgb) { return QColor::fromRgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }
QColor whiteAt(double opacity) { return QColor::fromRgbF(1.0f, 1.0f, 1.0f, float(opacity)); }

Palette consoleLight() {
    Palette p;
    p.bg = hex(0xE6E6E6);
    p.panel = hex(0xEFEFEF);
    p.panelHi = hex(0xF6F6F6);
    p.well = hex(0xFFFFFF);
    p.line = hex(0xC9C9C9);
    p.raisedTop = hex(0xFFFFFF);
    p.raisedLow = hex(0xF2F2F2);
    p.text = hex(0x1E1E1E);
    p.dim = hex(0x575757);
    p.accent = hex(0x2A2A2A);
    p.accentTop = hex(0x2E2E2E);
    p.accentLow = hex(0x262626);
    p.accentEdge = hex(0x111111);
    p.onAccent = hex(0xFFFFFF);
    p.dialogue = hex(0x4376A1);
    p.music = hex(0x448F64);
    p.sfx = hex(0xA25F7A);
    p.edge = whiteAt(0.8);
    p.shadow = 0.1;
    p.warn = hex(0x8A5D00);
    p.dark = false;
    p.flat = true;
    p.clipBodies = true;
    p.dialogueW = hex(0xECF3F8);
    p.musicW = hex(0xDBF0E4);
    p.sfxW = hex(0xFFE0EB);
    return p;
}

// The role colours, the fills behind their waveforms and the flat and clipBodies switches are
// inherited, so changing them in consoleLight() changes both schemes.
Palette consoleDark() {
    Palette p = consoleLight();
    p.bg = hex(0x282828);
    p.panel = hex(0x282828);
    p.panelHi = hex(0x212121);
    p.well = hex(0x1C1C1C);
    p.line = hex(0x383838);
    p.raisedTop = hex(0x343434);
    p.raisedLow = hex(0x303030);
    p.text = hex(0xDCDCDC);
    p.dim = hex(0xA6A6A6);
    p.accent = hex(0xE6E6E6);
    p.accentTop = hex(0xE3E3E3);
    p.accentLow = hex(0xD6D6D6);
    p.accentEdge = hex(0x9A9A9A);
    p.onAccent = hex(0x161616);
    p.edge = whiteAt(0.04);
    p.shadow = 0.3;
    p.warn = hex(0xE0A33A);
    p.dark = true;
    return p;
}

Palette cabinaLight() {
    Palette p;
    p.bg = hex(0xF1EBDD);
    p.panel = hex(0xFBF7EC);
    p.panelHi = hex(0xFFFDF6);
    p.well = hex(0xFFFFFB);
    p.line = hex(0xCFC6AE);
    p.raisedTop = hex(0xFFFFFF);
    p.raisedLow = hex(0xEFE8D6);
    p.text = hex(0x23211C);
    p.dim = hex(0x6A6556);
    p.accent = hex(0xBE3822);
    p.accentTop = hex(0xCC4630);
    p.accentLow = hex(0xBE3822);
    p.accentEdge = hex(0x8E2612);
    p.onAccent = hex(0xFFFFFF);
    p.dialogue = hex(0x2A4A8F);
    p.music = hex(0x276F50);
    p.sfx = hex(0xBE3822);
    p.edge = whiteAt(0.8);
    p.shadow = 0.14;
    p.warn = hex(0x8A4B00);
    p.dark = false;
    p.flat = false;
    p.clipBodies = false;
    p.dialogueW = hex(0xFFFFFF);
    p.musicW = hex(0xFFFFFF);
    p.sfxW = hex(0xFFFFFF);
    return p;
}

// Unlike consoleDark(), this one also replaces the three role colours; the white waveform fills
// and the two style switches still come from cabinaLight().
Palette cabinaDark() {
    Palette p = cabinaLight();
    p.bg = hex(0x1B1A17);
    p.panel = hex(0x26241F);
    p.panelHi = hex(0x2E2C26);
    p.well = hex(0x14130F);
    p.line = hex(0x3C3930);
    p.raisedTop = hex(0x38352D);
    p.raisedLow = hex(0x2A2822);
    p.text = hex(0xF1EBDD);
    p.dim = hex(0xA9A28F);
    p.accent = hex(0xF16A50);
    p.accentTop = hex(0xFF8167);
    p.accentLow = hex(0xD9553C);
    p.accentEdge = hex(0x8E2612);
    p.onAccent = hex(0x1B0A06);
    p.dialogue = hex(0x7FA2F0);
    p.music = hex(0x62C096);
    p.sfx = hex(0xF16A50);
    p.edge = whiteAt(0.07);
    p.shadow = 0.45;
    p.warn = hex(0xE9A14B);
    p.dark = true;
    return p;
}

} // namespace

// The text is what gets stored, so renaming it would orphan settings already saved. A value other
// than cabina reads as "console", the default.
QString rawValue(Direction direction) {
    return direction == Direction::cabina ? QStringLiteral("cabina") : QStringLiteral("console");
}

std::optional<Direction> directionFromRaw(const QString& raw) { return fromRawValue(kAllDirections, raw); }

QString rawValue(Appearance appearance) {
    switch (appearance) {
    case Appearance::light:
        return QStringLiteral("light");
    case Appearance::dark:
        return QStringLiteral("dark");
    case Appearance::system:
        // Leaves the switch for the return below, which also covers a value outside the enum.
        break;
    }
    return QStringLiteral("system");
}

// Takes its candidates from kAllAppearances, so a new appearance has to be added there as well as
// in rawValue().
std::optional<Appearance> appearanceFromRaw(const QString& raw) { return fromRawValue(kAllAppearances, raw); }

std::optional<ColorScheme> scheme(Appearance appearance) {
    switch (appearance) {
    case Appearance::light:
        return ColorScheme::light;
    case Appearance::dark:
        return ColorScheme::dark;
    case Appearance::system:
        break;
    }
    return std::nullopt;
}

QString label(Appearance appearance, Lang lang) {
    switch (appearance) {
    case Appearance::light:
        return L(K::light, lang);
    case Appearance::dark:
        return L(K::dark, lang);
    case Appearance::system:
        break;
    }
    return L(K::system, lang);
}

Palette palette(Direction direction, bool dark) {
    if (direction == Direction::cabina) return dark ? cabinaDark() : cabinaLight();
    return dark ? consoleDark() : consoleLight();
}

Palette defaultPalette() { return palette(Direction::console, true); }

bool isDark(Appearance appearance, ColorScheme systemScheme) {
    // With the system dark, the setting "system" gives true and "light" gives false, because a
    // forced scheme wins over systemScheme.
    return scheme(appearance).value_or(systemScheme) == ColorScheme::dark;
}

} // namespace zuvo::app
