// The application-wide appearance: the Fusion style, and an application
// palette made from the theme, so that menus, dialogs, popups and scroll
// bars follow the editor's light or dark choice, not only our own widgets.
#pragma once

#include <QPalette>

#include <optional>

#include "shell/theme/theme.h"

namespace zuvo::app {

class SystemScheme;

// Sets the Fusion style; call once at start, before windows are made.
void useFusionStyle();

// The Qt palette for a theme palette.
QPalette qtPalette(const Palette& palette);

// Sets the application palette: the forced scheme, or none to follow the
// system's scheme; in the given visual style.
void applyAppearance(std::optional<ColorScheme> scheme, const SystemScheme& system, Direction direction);

} // namespace zuvo::app
