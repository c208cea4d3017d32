/*
 * Paints lanes and their headers in two layers: a fill under the content and an edge over it. In
 * the flat look, chosen by clipBodies, the edge is a hairline at the bottom and selection shows
 * only in the header's fill. Otherwise surfaces are used, and selection shows as an accent
 * outline.
 */
#include "views/common/row_backgrounds.h"

#include <QPainter>
#include <QPainterPath>

#include "shell/theme/surface.h"

namespace zuvo::app {

namespace {

void hairlineAtBottom(QPainter& painter, const QRectF& rect, const Palette& palette) {
    // The bottom of a QRectF is its true edge, so the line lies inside: a row from 0 to 40 fills
    // 39 to 40.
    painter.fillRect(QRectF(rect.left(), rect.bottom() - 1, rect.width(), 1), palette.line);
}

void strokeOutline(QPainter& painter, const QRectF& rect, const Palette& palette, const QPen& pen) {
    // Unselected rows get a fully transparent pen, which ends here.
    if (pen.color().alpha() == 0) return;
    // Saved and restored so the caller's pen, brush and antialiasing survive.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect, palette.cornerPx, palette.cornerPx);
    painter.restore();
}

QPen outlinePen(const QColor& color, double widthPx) {
    QPen pen(color, widthPx, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    return pen;
}

} // namespace

void paintLaneUnder(QPainter& painter, const QRectF& rect, const Palette& palette, bool clipBodies) {
    if (clipBodies) painter.fillRect(rect, palette.bg);
    else paintSurface(painter, rect, SurfaceKind::inset, palette);
}

void paintLaneOver(QPainter& painter, const QRectF& rect, const Palette& palette, bool clipBodies, bool selected) {
    if (clipBodies) hairlineAtBottom(painter, rect, palette);
    else strokeOutline(painter, rect, palette, laneOutlinePen(palette, selected));
}

void paintHeaderUnder(QPainter& painter, const QRectF& rect, const Palette& palette, bool selected) {
    if (palette.clipBodies) painter.fillRect(rect, flatHeaderFill(palette, selected));
    else paintSurface(painter, rect, selected ? SurfaceKind::raised : SurfaceKind::panel, palette);
}

void paintHeaderOver(QPainter& painter, const QRectF& rect, const Palette& palette, bool selected) {
    if (palette.clipBodies) hairlineAtBottom(painter, rect, palette);
    else strokeOutline(painter, rect, palette, headerOutlinePen(palette, selected));
}

QColor flatHeaderFill(const Palette& palette, bool selected) {
    if (!selected) return palette.panelHi;
    // Translucent, so what was painted beneath shows through; the unselected fill is the theme's
    // own colour.
    return palette.dark ? QColor::fromRgbF(1, 1, 1, 0.09f) : QColor::fromRgbF(0, 0, 0, 0.07f);
}

QPen laneOutlinePen(const Palette& palette, bool selected) {
    QColor color = palette.accent;
    color.setAlphaF(selected ? 0.8f : 0.0f);
    return outlinePen(color, kLaneOutlinePx);
}

QPen headerOutlinePen(const Palette& palette, bool selected) {
    QColor color = palette.accent;
    // Selected, the accent keeps its own alpha, unlike the lane's outline at 0.8.
    if (!selected) color.setAlphaF(0.0f);
    return outlinePen(color, kHeaderOutlinePx);
}

} // namespace zuvo::app
