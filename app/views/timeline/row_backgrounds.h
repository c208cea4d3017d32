// The backdrop of a lane and of a track header, by the palette's style.
#pragma once

#include <QRectF>

#include "shell/base/theme.h"

class QPainter;

namespace zuvo::app {

// `part` is the piece of `lane` to paint; a lane wider than any widget is
// painted around its visible part only.
void paintLaneBackground(QPainter& painter, const QRectF& part, const QRectF& lane, const Palette& palette,
                         bool clipBodies, bool sel);
void paintHeaderBackground(QPainter& painter, const QRectF& rect, const Palette& palette, bool sel);

} // namespace zuvo::app
