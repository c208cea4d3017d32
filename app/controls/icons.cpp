/*
 * Looks glyphs up by name and fills them in a given colour, on a painter or into a new pixmap.
 * Every lookup goes through one table, built on first use and kept for the life of the process.
 * pixmap() relies on paint(), and paint() on shape().
 */
#include "controls/icons.h"

#include <QHash>
#include <QPainter>

#include "controls/icon_glyphs.h"

namespace zuvo::app::Icons {

namespace {

const QHash<QString, QPainterPath>& table() {
    static const QHash<QString, QPainterPath> glyphs = buildGlyphs();
    return glyphs;
}

} // namespace

bool has(const QString& name) { return table().contains(name); }

QStringList names() {
    QStringList all = table().keys();
    all.sort();
    return all;
}

const QPainterPath& shape(const QString& name) {
    // Static because the function returns a reference, which must outlive the call.
    static const QPainterPath empty;
    const auto it = table().constFind(name);
    return it == table().constEnd() ? empty : *it;
}

int boxPx(int fontPixelSize) { return fontPixelSize + 2; }

void paint(QPainter& painter, const QString& name, const QRectF& box, const QColor& color) {
    const QPainterPath& glyph = shape(name);
    if (glyph.isEmpty()) return;
    const double side = std::min(box.width(), box.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Centres the glyph in a box that is not square: in 20 by 16 it is 16 wide and starts 2 in.
    painter.translate(box.center() - QPointF(side / 2, side / 2));
    painter.scale(side / kGridUnits, side / kGridUnits);
    painter.fillPath(glyph, color);
    painter.restore();
}

QPixmap pixmap(const QString& name, int sidePx, const QColor& color) {
    QPixmap image(sidePx, sidePx);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter, name, QRectF(0, 0, sidePx, sidePx), color);
    return image;
}

} // namespace zuvo::app::Icons
