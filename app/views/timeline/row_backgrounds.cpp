#include "views/timeline/row_backgrounds.h"

#include <QPainter>

#include "shell/base/surface.h"

namespace zuvo::app {

void paintLaneBackground(QPainter& painter, const QRectF& part, const QRectF& lane, const Palette& palette,
                         bool clipBodies, bool sel) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, !clipBodies);
    if (clipBodies) {
        painter.fillRect(part, palette.bg);
        painter.fillRect(QRectF(part.left(), lane.bottom() - 1, part.width(), 1), palette.line);
    } else {
        paintSurface(painter, part, SurfaceKind::inset, palette);
        QColor outline = palette.accent;
        outline.setAlphaF(sel ? 0.8 : 0);
        painter.setPen(QPen(outline, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(part, palette.cornerPx, palette.cornerPx);
    }
    painter.restore();
}

void paintHeaderBackground(QPainter& painter, const QRectF& rect, const Palette& palette, bool sel) {
    painter.save();
    if (palette.clipBodies) {
        QColor fill = palette.panelHi;
        if (sel) fill = palette.dark ? QColor(255, 255, 255, qRound(0.09 * 255)) : QColor(0, 0, 0, qRound(0.07 * 255));
        painter.fillRect(rect, fill);
        painter.fillRect(QRectF(rect.left(), rect.bottom() - 1, rect.width(), 1), palette.line);
    } else {
        painter.setRenderHint(QPainter::Antialiasing, true);
        paintSurface(painter, rect, sel ? SurfaceKind::raised : SurfaceKind::panel, palette);
        QColor outline = palette.accent;
        outline.setAlphaF(sel ? 1 : 0);
        painter.setPen(QPen(outline, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(rect, palette.cornerPx, palette.cornerPx);
    }
    painter.restore();
}

} // namespace zuvo::app
