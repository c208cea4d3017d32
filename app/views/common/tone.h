// The palette tones that views paint plain text and symbols in.
#pragma once

#include <QColor>

#include "model/records/record_kinds.h"
#include "shell/theme/theme.h"

class QWidget;

namespace zuvo::app {

enum class Tone { text, dim, accent, warn, music, sfx, secondary };

// The tone's colour in `pal`; "secondary" is the text colour at 70 %.
QColor toneColor(Tone tone, const Palette& pal);
// The tone's colour in the palette handed down to `widget`.
QColor toneColor(Tone tone, const QWidget* widget);

// The contrast ratio of two opaque colours by their relative luminance
// (WCAG 2): 1 for equal colours, 21 for black on white.
double contrastRatio(const QColor& a, const QColor& b);
// The least contrast of text on its background.
inline constexpr double kTextContrast = 4.5;

// `text` when it reaches `minRatio` against `background`; otherwise the
// nearest colour that does, moved toward white on a dark background and
// toward black on a light one.
QColor readableOn(const QColor& text, const QColor& background, double minRatio);

// The colour of a role in `pal`: the dialogue, music and effects colours,
// the dim one for a track without a role (or with a role text that names
// none).
QColor roleColour(const OrText<Role>& role, const Palette& pal);

} // namespace zuvo::app
