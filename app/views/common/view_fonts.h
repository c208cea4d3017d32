// Fonts of the main window's rows. Sizes are pixels. Numbers that change
// while the editor watches use DejaVu Sans, whose digits all have one width.
#pragma once

#include <QFont>

namespace zuvo::app {

inline constexpr char kTabularFamily[] = "DejaVu Sans";

// The system font at `px` pixels.
QFont viewFont(int px, QFont::Weight weight = QFont::Normal);
// DejaVu Sans at `px` pixels: digits of equal width.
QFont digitsFont(int px, QFont::Weight weight = QFont::Normal);

} // namespace zuvo::app
