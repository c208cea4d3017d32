// The backdrops of the timeline's rows: every lane and every track header
// paints its background before its content and its outline after it. In the
// console style (clipBodies) rows are flat bands over hairlines; in the
// cabina style each row is a rounded card whose outline marks the selection.
#pragma once

#include <QColor>
#include <QPen>
#include <QRectF>

#include "shell/theme/theme.h"

class QPainter;

namespace zuvo::app {

// Widths of the selection outlines, in pixels.
inline constexpr double kLaneOutlinePx = 1.0;
inline constexpr double kHeaderOutlinePx = 1.5;

// Lane: `rect` is the whole lane.
void paintLaneUnder(QPainter& painter, const QRectF& rect, const Palette& palette, bool clipBodies);
void paintLaneOver(QPainter& painter, const QRectF& rect, const Palette& palette, bool clipBodies, bool selected);

// Header: `rect` is the whole header; the style comes from the palette.
void paintHeaderUnder(QPainter& painter, const QRectF& rect, const Palette& palette, bool selected);
void paintHeaderOver(QPainter& painter, const QRectF& rect, const Palette& palette, bool selected);

// The fill of a flat header: white at 9 % (dark) or black at 7 % (light)
// when selected, else panelHi.
QColor flatHeaderFill(const Palette& palette, bool selected);
// The card outlines: accent (80 % on a lane) when selected, else clear. The
// outline is stroked centred on the row's rounded rectangle.
QPen laneOutlinePen(const Palette& palette, bool selected);
QPen headerOutlinePen(const Palette& palette, bool selected);

} // namespace zuvo::app
