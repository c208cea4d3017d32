// The drawn parts the controls are assembled from: the lit face of a control
// that is on (ActiveFill), the face of a resting raised control
// (InactiveFill) and the round slider knob. Pure painting functions over a
// palette; none keeps state.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

#include <optional>

#include "shell/theme/theme.h"

class QPainter;

namespace zuvo::app {

// A rounded rectangle; the radius is limited to half the shorter side.
QPainterPath roundedRect(const QRectF& rect, double radiusPx);
// A rounded rectangle whose radius is half its height.
QPainterPath capsule(const QRectF& rect);
// A 1-pixel outline lying just inside `rect`.
void strokeInside(QPainter& painter, const QRectF& rect, double radiusPx, const QBrush& brush, double widthPx = 1.0);

// The lit face; without a tint the palette's accent gradient.
void paintActiveFill(QPainter& painter, const QRectF& rect, double radiusPx, const Palette& palette,
                     std::optional<QColor> tint = std::nullopt);
// The resting raised face: raisedTop to raisedLow with a line outline.
void paintInactiveFill(QPainter& painter, const QRectF& rect, double radiusPx, const Palette& palette);
// The round knob of the sliders and the pill switch, `sizePx` across, its
// box at `topLeft`; the shadow falls up to 3 pixels outside the box.
void paintSliderKnob(QPainter& painter, const QPointF& topLeft, double sizePx, const Palette& palette);

// A colour at an opacity (its own alpha multiplied).
QColor withOpacity(QColor color, double opacity);

} // namespace zuvo::app
