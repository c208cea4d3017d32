// The two fills of the waveform canvas that the raster engine makes slow
// when handed over whole, done in pieces that leave every pixel as the
// whole fill would. The engine fills a rectangle one row at a time, so a
// thousand one-pixel bars cost a thousand spans per row where their runs
// cost a few; and it fills a path of hundreds of dots in a time that grows
// faster than their number.
#pragma once

#include <QPointF>
#include <QRectF>

#include <vector>

class QColor;
class QPainter;

namespace zuvo::app {

// QPainter::drawRects() of `bars` without antialiasing, with the painter's
// brush. Each bar is one pixel wide, at whole x in ascending order, none
// empty. The first and the last bar, and every bar when the painter's
// transform is more than a translation, are left to drawRects(), which
// handles a clip that cuts through a bar.
void fillBars(QPainter& painter, const std::vector<QRectF>& bars);

// QPainter::fillPath() of one path of circles of `radius` round `centres`
// (in ascending x), with the painter's render hints: strips of a few dots,
// each clipped to its own whole columns of pixels.
void fillDots(QPainter& painter, const std::vector<QPointF>& centres, double radius, const QColor& colour);

} // namespace zuvo::app
