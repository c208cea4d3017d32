/*
 * Paints control faces with QPainter from a palette, layering each one from the outside in: a
 * filled shape, a thin outline kept within its edge, then a highlight inside that. The outlines,
 * highlights included, go through strokeInside, and the rounded shapes through roundedRect, so the
 * radius limit lives in one place. Each function that changes the painter's pen, brush or hints
 * saves and restores it, so callers get their painter back as they gave it.
 */
#include "controls/fills.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

namespace zuvo::app {

namespace {

QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, float(opacity)); }
QColor black(double opacity) { return QColor::fromRgbF(0, 0, 0, float(opacity)); }

QLinearGradient vertical(const QRectF& rect, const QColor& top, const QColor& bottom) {
    QLinearGradient g(rect.topLeft(), rect.bottomLeft());
    g.setColorAt(0.0, top);
    g.setColorAt(1.0, bottom);
    return g;
}

// The top highlight: an outline 1 pixel in, from `top` at the top edge to
// clear at the vertical centre.
void paintHighlight(QPainter& painter, const QRectF& rect, double radiusPx, const QColor& top) {
    // Two pixels or less in either direction leave nothing after the inset, so a tiny face goes
    // without a highlight.
    const QRectF inner = rect.adjusted(1, 1, -1, -1);
    if (inner.width() <= 0 || inner.height() <= 0) return;
    // The gradient ends at the centre and Qt pads it with its last colour, so the lower half of
    // the outline stays clear.
    QLinearGradient g(inner.topLeft(), QPointF(inner.left(), inner.center().y()));
    g.setColorAt(0.0, top);
    g.setColorAt(1.0, withOpacity(top, 0.0));
    strokeInside(painter, inner, std::max(0.0, radiusPx - 1), g);
}

} // namespace

QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

QPainterPath roundedRect(const QRectF& rect, double radiusPx) {
    QPainterPath path;
    // A 40 × 20 rectangle asked for radius 50 gets 10, which makes a capsule.
    const double r = std::clamp(radiusPx, 0.0, std::min(rect.width(), rect.height()) / 2.0);
    path.addRoundedRect(rect, r, r);
    return path;
}

QPainterPath capsule(const QRectF& rect) { return roundedRect(rect, rect.height() / 2.0); }

void strokeInside(QPainter& painter, const QRectF& rect, double radiusPx, const QBrush& brush, double widthPx) {
    // A pen straddles its path, so the path moves in by half the width: 1 pixel on a box from 0 to
    // 20 runs at 0.5 and covers 0 to 1. The radius shrinks by the same half to keep the corners
    // concentric.
    const double h = widthPx / 2.0;
    const QRectF mid = rect.adjusted(h, h, -h, -h);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(brush, widthPx));
    painter.drawPath(roundedRect(mid, std::max(0.0, radiusPx - h)));
    painter.restore();
}

void paintActiveFill(QPainter& painter, const QRectF& rect, double radiusPx, const Palette& palette,
                     std::optional<QColor> tint) {
    const QPainterPath shape = roundedRect(rect, radiusPx);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (palette.flat) {
        const QColor c = tint.value_or(palette.accent);
        // The opacity multiplies the tint's own alpha: a half-clear tint on a dark palette fills
        // at 0.10.
        painter.fillPath(shape, withOpacity(c, palette.dark ? 0.20 : 0.13));
        strokeInside(painter, rect, radiusPx, withOpacity(c, 0.85));
        painter.restore();
        return;
    }
    if (tint) {
        painter.fillPath(shape, *tint);
        // A tint is a single colour, so a white sheen fading downwards gives it the shading that
        // the accent gets from its two palette colours.
        painter.fillPath(shape, vertical(rect, white(0.22), white(0.0)));
        strokeInside(painter, rect, radiusPx, black(0.28));
    } else {
        painter.fillPath(shape, vertical(rect, palette.accentTop, palette.accentLow));
        strokeInside(painter, rect, radiusPx, palette.accentEdge);
    }
    paintHighlight(painter, rect, radiusPx, white(0.4));
    painter.restore();
}

void paintInactiveFill(QPainter& painter, const QRectF& rect, double radiusPx, const Palette& palette) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedRect(rect, radiusPx), vertical(rect, palette.raisedTop, palette.raisedLow));
    strokeInside(painter, rect, radiusPx, palette.line);
    painter.restore();
}

void paintSliderKnob(QPainter& painter, const QPointF& topLeft, double sizePx, const Palette& palette) {
    const QRectF box(topLeft, QSizeF(sizePx, sizePx));
    const double radius = sizePx / 2.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    // Shadow: black at shadow × 0.6, blurred 2 pixels, 1 pixel down.
    if (palette.shadow > 0) {
        constexpr double kBlur = 2.0;
        const QPointF centre = box.center() + QPointF(0, 1);
        QRadialGradient g(centre, radius + kBlur);
        const QColor c = black(palette.shadow * 0.6);
        g.setColorAt(0.0, c);
        // For a 16-pixel knob the radius is 8, so the gradient reaches 10 and stays solid up to
        // 6/10 = 0.6. The lower bound keeps the stop within the gradient when the radius is under
        // 2.
        g.setColorAt(std::max(0.0, (radius - kBlur) / (radius + kBlur)), c);
        g.setColorAt(1.0, withOpacity(c, 0.0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(g);
        painter.drawEllipse(centre, radius + kBlur, radius + kBlur);
    }

    QPainterPath circle;
    circle.addEllipse(box);
    painter.fillPath(circle, vertical(box, palette.raisedTop, palette.raisedLow));
    strokeInside(painter, box, radius, palette.line);
    paintHighlight(painter, box, radius, palette.edge);

    // The dot stays 4 pixels across whatever the knob's size.
    QPainterPath dot;
    dot.addEllipse(box.center(), 2.0, 2.0);
    painter.fillPath(dot, palette.accent);
    painter.restore();
}

} // namespace zuvo::app
