#include "media/waveform/wave_fills.h"

#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace zuvo::app {

namespace {

// Pixels of one bar, inclusive; none when left > right or top > bottom.
struct Pixels {
    int left = 0;
    int right = -1;
    int top = 0;
    int bottom = -1;
};

// The pixels the raster engine fills for a rectangle of drawRects() without
// antialiasing under a translation by (dx, dy): it draws the rectangle as a
// line through its middle, as thick as the rectangle is high, and fills the
// pixels whose centres the line covers. Each step is the engine's own, in
// its order, so that a centre that falls on an edge goes the same way and
// a half-pixel offset drops or widens a bar just as there.
Pixels enginePixels(const QRectF& r, double dx, double dy) {
    const double ax = (r.x() + r.x()) * 0.5 + dx;
    const double bx = ((r.x() + r.width()) + (r.x() + r.width())) * 0.5 + dx;
    const double y = (r.y() + (r.y() + r.height())) * 0.5 + dy;
    double width = r.height() / r.width();
    const double x = (ax + bx) * 0.5;
    const double halfLength = std::abs(bx - ax) * 0.5;
    const double top = y - width * halfLength;
    const double bottom = y + width * halfLength;
    width = 1 / width;
    const double half = 0.5 * width * (bottom - top);
    const double left = x - half;
    const double right = x + half;
    Pixels p;
    p.top = int(top + 0.5);
    p.bottom = bottom < 0.5 ? -1 : int(bottom - 0.5);
    p.left = int(left + 0.5);
    p.right = right < 0.5 ? -1 : int(right - 0.5);
    return p;
}

bool near(const QRectF& r, double dx, double dy) {
    constexpr double kFar = 1e8; // whole pixels stay exact in an int
    return std::abs(r.x() + dx) < kFar && std::abs(r.right() + dx) < kFar && std::abs(r.y() + dy) < kFar &&
           std::abs(r.bottom() + dy) < kFar;
}

bool whole(double v) { return v == std::floor(v) && std::abs(v) < 1e8; }

// The whole-pixel shift from device pixels to what the painter draws at
// without its world transform; nothing when the rest is more than that.
std::optional<QPoint> deviceShift(QPainter& painter) {
    painter.save();
    painter.setWorldTransform(QTransform());
    const QTransform base = painter.deviceTransform();
    painter.restore();
    if (base.type() > QTransform::TxTranslate || !whole(base.dx()) || !whole(base.dy())) return std::nullopt;
    return QPoint(int(base.dx()), int(base.dy()));
}

} // namespace

void fillBars(QPainter& painter, const std::vector<QRectF>& bars) {
    const int n = int(bars.size());
    const QTransform device = painter.deviceTransform();
    if (n < 3 || device.type() > QTransform::TxTranslate) {
        painter.drawRects(bars.data(), n);
        return;
    }
    const double dx = device.dx();
    const double dy = device.dy();
    thread_local std::vector<Pixels> pixels;
    pixels.assign(std::size_t(n - 2), Pixels{});
    int last = std::numeric_limits<int>::min();
    int firstRow = std::numeric_limits<int>::max();
    int lastRow = std::numeric_limits<int>::min();
    for (int i = 1; i + 1 < n; ++i) {
        const QRectF& r = bars[std::size_t(i)];
        if (!(r.width() > 0 && r.height() > 0) || !near(r, dx, dy)) {
            painter.drawRects(bars.data(), n);
            return;
        }
        Pixels p = enginePixels(r, dx, dy);
        if (p.left > p.right || p.top > p.bottom) p = Pixels{}; // nothing of it is filled
        else if (p.left != p.right || p.left <= last) {
            // A bar that a half-pixel offset widened over its neighbour's
            // column: only the engine fills that column twice.
            painter.drawRects(bars.data(), n);
            return;
        } else {
            last = p.left;
            firstRow = std::min(firstRow, p.top);
            lastRow = std::max(lastRow, p.bottom);
        }
        pixels[std::size_t(i - 1)] = p;
    }

    // The runs are drawn in device pixels, with the world transform set
    // aside.
    const std::optional<QPoint> shift = deviceShift(painter);
    if (!shift) {
        painter.drawRects(bars.data(), n);
        return;
    }
    const int ox = shift->x();
    const int oy = shift->y();

    // A run of a row starts at a bar that covers the row while the bar
    // before it (one column to the left) does not, and ends at one whose
    // next bar does not: so each bar visits only the rows where it starts or
    // ends a run, not every row of its height.
    thread_local std::vector<int> open; // per row from firstRow: the run's first column
    thread_local std::vector<QRect> rects;
    rects.clear();
    if (firstRow <= lastRow) open.assign(std::size_t(lastRow - firstRow + 1), 0);
    // The rows that bars p and q (q one column right of p) both cover.
    const auto shared = [](const Pixels* p, const Pixels* q) {
        if (!p || !q || q->left != p->left + 1) return std::pair(1, 0);
        return std::pair(std::max(p->top, q->top), std::min(p->bottom, q->bottom));
    };
    const Pixels* before = nullptr;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const Pixels& p = pixels[i];
        if (p.top > p.bottom) continue;
        const Pixels* after = nullptr;
        for (std::size_t j = i + 1; j < pixels.size() && !after; ++j)
            if (pixels[j].top <= pixels[j].bottom) after = &pixels[j];
        const auto [joinTop, joinBottom] = shared(before, &p);
        for (int row = p.top; row <= p.bottom; ++row) {
            if (row == joinTop && joinTop <= joinBottom) row = joinBottom + 1;
            if (row > p.bottom) break;
            open[std::size_t(row - firstRow)] = p.left;
        }
        const auto [nextTop, nextBottom] = shared(&p, after);
        for (int row = p.top; row <= p.bottom;) {
            if (row == nextTop && nextTop <= nextBottom) row = nextBottom + 1;
            if (row > p.bottom) break;
            // Rows that end here and began in the same column make one
            // rectangle.
            const int first = open[std::size_t(row - firstRow)];
            int rows = 1;
            while (row + rows <= p.bottom && !(row + rows == nextTop && nextTop <= nextBottom) &&
                   open[std::size_t(row + rows - firstRow)] == first)
                ++rows;
            rects.emplace_back(first - ox, row - oy, p.left + 1 - first, rows);
            row += rows;
        }
        before = &p;
    }
    painter.save();
    painter.setWorldTransform(QTransform());
    painter.drawRects(rects.data(), int(rects.size()));
    painter.restore();
    painter.drawRects(&bars.front(), 1);
    painter.drawRects(&bars.back(), 1);
}

void fillDots(QPainter& painter, const std::vector<QPointF>& centres, double radius, const QColor& colour) {
    // The engine's time per dot grows with the dots in one fill; a few
    // dozen at a time keep it flat.
    constexpr std::size_t kPerStrip = 32;
    const auto fill = [&](std::size_t from, std::size_t to) {
        QPainterPath path;
        for (std::size_t i = from; i < to; ++i) path.addEllipse(centres[i], radius, radius);
        painter.fillPath(path, colour);
    };
    const QTransform device = painter.deviceTransform();
    const std::optional<QPoint> shift =
        centres.size() > kPerStrip && device.type() <= QTransform::TxTranslate ? deviceShift(painter) : std::nullopt;
    if (!shift) {
        fill(0, centres.size());
        return;
    }
    // Strips of whole device columns, each filled with every dot that
    // reaches into it and clipped to it: a pixel gets its coverage from the
    // dots it meets, as in one fill, and is painted by one strip only.
    const double dx = device.dx();
    const double reach = radius + 1;
    constexpr double kFar = 1 << 24;
    const QTransform world = painter.worldTransform();
    std::size_t first = 0;
    double left = -kFar;
    for (std::size_t next = kPerStrip; first < centres.size(); next += kPerStrip) {
        double right = kFar;
        if (next < centres.size()) right = std::clamp(std::floor(centres[next].x() + dx), left + 1, kFar);
        while (first < centres.size() && centres[first].x() + dx + reach <= left) ++first;
        std::size_t last = first;
        while (last < centres.size() && centres[last].x() + dx - reach < right) ++last;
        painter.save();
        painter.setWorldTransform(QTransform());
        painter.setClipRect(QRect(int(left) - shift->x(), -int(kFar), int(right - left), 2 * int(kFar)),
                            Qt::IntersectClip);
        painter.setWorldTransform(world);
        fill(first, last);
        painter.restore();
        if (right >= kFar) break;
        left = right;
    }
}

} // namespace zuvo::app
