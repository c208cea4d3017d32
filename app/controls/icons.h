// The application's symbol set: glyphs drawn from paths, keyed by the symbol
// name the views use ("info.circle", "play.fill", …). The name also serves as
// the accessible name of a button that shows only the symbol.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QPainter;

namespace zuvo::app::Icons {

// The glyph's drawing grid: a square of this many units.
inline constexpr double kGridUnits = 16.0;

bool has(const QString& name);
QStringList names();

// The glyph's filled area in the 16-unit grid; empty for an unknown name.
const QPainterPath& shape(const QString& name);

// The side of the box a symbol takes beside text of a font's pixel size.
int boxPx(int fontPixelSize);

// Paints the symbol filling the square `box` in `color`; an unknown name
// paints nothing.
void paint(QPainter& painter, const QString& name, const QRectF& box, const QColor& color);

// The symbol as an image of `sidePx` square (device pixel ratio 1).
QPixmap pixmap(const QString& name, int sidePx, const QColor& color);

} // namespace zuvo::app::Icons
