/*
 * Stores a palette on a widget as a dynamic property and paints surfaces with whatever palette is
 * found up the parent chain. Widgets look the palette up when they paint, so a change of theme
 * needs only a new property on the root and a repaint below it. A surface is built in layers, from
 * the shadow up to the inner edge, and its shape is the widget less the margins kept for the
 * shadow.
 */
#include "shell/theme/surface.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

// Lets a QVariant carry a Palette, which is how it travels as a widget property.
Q_DECLARE_METATYPE(zuvo::app::Palette)

namespace zuvo::app {

namespace {

constexpr char kPaletteProperty[] = "zuvoThemePalette";
constexpr double kShadowBlurPx = 2.0;
constexpr double kShadowOffsetYPx = 1.0;

QPainterPath roundedPath(const QRectF& rect, double radius) {
    QPainterPath path;
    // A radius over half the shorter side is cut down to it: 20 on a 40 by 30 rectangle becomes
    // 15.
    const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2.0);
    path.addRoundedRect(rect, r, r);
    return path;
}

QLinearGradient topToMiddle(const QRectF& rect, const QColor& top) {
    QLinearGradient g(rect.topLeft(), QPointF(rect.left(), rect.center().y()));
    // Keeping the RGB and dropping only the alpha makes the edge fade without shifting in hue.
    // Past the last stop the gradient stays clear, so the lower half paints nothing.
    QColor clear = top;
    clear.setAlphaF(0.0f);
    g.setColorAt(0.0, top);
    g.setColorAt(1.0, clear);
    return g;
}

// A band one pixel wide just inside the rounded rectangle: the stroke of its
// outline, filled as an area so that square corners cover whole pixels.
QPainterPath band(const QRectF& rect, double radius) {
    QPainterPath path = roundedPath(rect, radius);
    path.addPath(roundedPath(rect.adjusted(1, 1, -1, -1), std::max(0.0, radius - 1)));
    // The inner outline lies inside the outer one, so the odd-even rule turns it into a hole. Its
    // radius is one less (4 outside, 3 inside) to keep the band even round the corners.
    path.setFillRule(Qt::OddEvenFill);
    return path;
}

// Three box blurs approximate a Gaussian; alpha only, since the shadow is
// one colour.
void blurAlpha(QImage& image, int radius) {
    const int w = image.width(), h = image.height();
    std::vector<int> line(size_t(std::max(w, h)));
    auto pass = [&](bool horizontal) {
        const int outer = horizontal ? h : w, inner = horizontal ? w : h;
        for (int o = 0; o < outer; ++o) {
            auto at = [&](int i) -> uchar& {
                const int x = horizontal ? i : o, y = horizontal ? o : i;
                // Byte 3 of a 32-bit ARGB pixel is its alpha in little-endian memory order.
                return reinterpret_cast<uchar*>(image.scanLine(y))[x * 4 + 3];
            };
            // The averages are written back in place, so they must be taken from a copy of the
            // line; otherwise pixels already blurred would feed into their neighbours.
            for (int i = 0; i < inner; ++i) line[size_t(i)] = at(i);
            for (int i = 0; i < inner; ++i) {
                int sum = 0, n = 0;
                for (int k = i - radius; k <= i + radius; ++k) {
                    if (k >= 0 && k < inner) sum += line[size_t(k)];
                    // Positions outside the image count in n but add nothing to the sum, as if
                    // they were transparent. With radius 1, a lone 255 becomes 85, 85, 85.
                    ++n;
                }
                at(i) = uchar(sum / n);
            }
        }
    };
    for (int i = 0; i < 3; ++i) {
        pass(true);
        pass(false);
    }
}

void paintShadow(QPainter& painter, const QPainterPath& shape, double opacity) {
    // Gives 4 pixels of room. The three blur rounds with radius 1 spread the alpha by at most 3,
    // so nothing is cut off at the mask's border.
    const int margin = int(std::ceil(kShadowBlurPx * 2));
    const QRect box = shape.boundingRect().toAlignedRect().adjusted(-margin, -margin, margin, margin);
    // Only the alpha channel is blurred, so the colour stays black at any
    // alpha (premultiplied black is all zeros).
    QImage mask(box.size(), QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        // The block ends this painter before blurAlpha() touches the pixels directly.
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-box.topLeft());
        p.fillPath(shape, Qt::black);
    }
    blurAlpha(mask, int(kShadowBlurPx / 2));
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    painter.drawImage(box.topLeft() + QPointF(0, kShadowOffsetYPx), mask);
    painter.restore();
}

} // namespace

void setThemePalette(QWidget* root, const Palette& palette) {
    root->setProperty(kPaletteProperty, QVariant::fromValue(palette));
    root->update();
    // findChildren() is recursive, so deeper descendants repaint too; they hold no copy of the
    // palette that would need replacing.
    for (QWidget* child : root->findChildren<QWidget*>()) child->update();
}

Palette themePalette(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(kPaletteProperty);
        // A widget without the property returns an invalid variant, which cannot convert, and the
        // search moves on to its parent.
        if (v.canConvert<Palette>()) return v.value<Palette>();
    }
    return defaultPalette();
}

QMargins shadowMargins(SurfaceKind kind) {
    if (kind != SurfaceKind::raised) return {};
    const int blur = int(std::ceil(kShadowBlurPx));
    const int dy = int(std::ceil(kShadowOffsetYPx));
    // The downward offset takes room from the top and adds it below: with blur 2 and offset 1 the
    // margins are left 2, top 1, right 2, bottom 3.
    return {blur, std::max(0, blur - dy), blur, blur + dy};
}

void paintSurface(QPainter& painter, const QRectF& rect, SurfaceKind kind, const Palette& palette,
                  std::optional<double> radiusPx) {
    const double radius = radiusPx.value_or(palette.cornerPx);
    const QPainterPath shape = roundedPath(rect, radius);
    const QRectF innerRect = rect.adjusted(1, 1, -1, -1);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    // The shadow goes first because it also lies under the shape, where the fill then covers it. A
    // palette shadow of 0.45 is painted at 0.225.
    if (kind == SurfaceKind::raised && palette.shadow > 0) paintShadow(painter, shape, palette.shadow * 0.5);

    switch (kind) {
    case SurfaceKind::panel:
        painter.fillPath(shape, palette.panel);
        break;
    case SurfaceKind::inset:
        painter.fillPath(shape, palette.well);
        break;
    case SurfaceKind::raised: {
        QLinearGradient g(rect.topLeft(), rect.bottomLeft());
        g.setColorAt(0.0, palette.raisedTop);
        g.setColorAt(1.0, palette.raisedLow);
        painter.fillPath(shape, g);
        break;
    }
    }

    painter.fillPath(band(rect, radius), palette.line);

    QColor edgeTop = palette.edge;
    // An inset is shaded with black along its top instead of the palette's edge colour, so that it
    // looks sunk.
    if (kind == SurfaceKind::inset) edgeTop = QColor::fromRgbF(0, 0, 0, palette.dark ? 0.55f : 0.1f);
    painter.fillPath(band(innerRect, std::max(0.0, radius - 1)), topToMiddle(innerRect, edgeTop));

    painter.restore();
}

Surface::Surface(SurfaceKind kind, QWidget* parent, std::optional<double> radiusPx)
    : QWidget(parent), kind_(kind), radiusPx_(radiusPx) {
    // Keeps a layout's children inside the painted shape and off the shadow's room.
    setContentsMargins(shadowMargins(kind));
}

QRect Surface::shapeRect() const { return rect().marginsRemoved(shadowMargins(kind_)); }

void Surface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintSurface(painter, shapeRect(), kind_, themePalette(this), radiusPx_);
}

} // namespace zuvo::app
