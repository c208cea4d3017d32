// The application's look: the visual style (direction), the appearance
// setting and the palette that every themed view paints with.
// Sizes are in pixels, one pixel for each point of the original design.
#pragma once

#include <QColor>
#include <QString>

#include <array>
#include <optional>

#include "shell/core/lang.h"

namespace zuvo::app {

enum class ColorScheme { light, dark };

// Stored as text under "direction" (default "console").
enum class Direction { console, cabina };
inline constexpr std::array kAllDirections{Direction::console, Direction::cabina};
QString rawValue(Direction direction);
std::optional<Direction> directionFromRaw(const QString& raw);

// Stored as text under "appearance" (default "system").
enum class Appearance { system, light, dark };
inline constexpr std::array kAllAppearances{Appearance::system, Appearance::light, Appearance::dark};
QString rawValue(Appearance appearance);
std::optional<Appearance> appearanceFromRaw(const QString& raw);
// The scheme the appearance forces; none follows the system.
std::optional<ColorScheme> scheme(Appearance appearance);
// The appearance's caption in the settings window.
QString label(Appearance appearance, Lang lang);

struct Palette {
    QColor bg;        // window background
    QColor panel;     // flat panel fill
    QColor panelHi;   // highlighted panel fill
    QColor well;      // inset field fill
    QColor line;      // outlines and rules
    QColor raisedTop; // raised card gradient, top
    QColor raisedLow; // raised card gradient, bottom
    QColor text;
    QColor dim; // secondary text
    QColor accent;
    QColor accentTop;
    QColor accentLow;
    QColor accentEdge;
    QColor onAccent; // text and symbols on accent fills
    QColor dialogue;
    QColor music;
    QColor sfx;
    QColor edge;       // light inner edge of panels and cards (translucent white)
    double shadow = 0; // opacity base of the card shadow; raised surfaces use half
    QColor warn;
    double cornerPx = 4;
    bool dark = false;
    bool flat = false;       // console style
    bool clipBodies = false; // console style: lanes draw clip bodies
    QColor dialogueW;        // behind the waveforms of each role
    QColor musicW;
    QColor sfxW;
};

Palette palette(Direction direction, bool dark);

// The palette of a view that no window has given one.
Palette defaultPalette();

// Whether a window paints dark: the scheme the appearance forces, else the
// system's.
bool isDark(Appearance appearance, ColorScheme systemScheme);

} // namespace zuvo::app
