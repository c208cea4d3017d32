// The canvas's fills against the plain QPainter calls they stand for: bars
// in runs against drawRects(), dots in strips against one fillPath(); the
// same pixels, blended the same, under whole and fractional offsets,
// translucent brushes and clips that cut through them.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "media/waveform/wave_fills.h"

namespace zuvo::app {
namespace {

// Bars one pixel wide, one per column from x = 0, some missing, with tops
// and bottoms on whole, half and arbitrary fractions of a pixel.
std::vector<QRectF> someBars(unsigned seed, int columns, double bandHeight) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> at(0, bandHeight);
    std::vector<QRectF> bars;
    for (int x = 0; x < columns; ++x) {
        // A missing bar ends a run, since fillBars() joins only bars in adjacent columns.
        if (rng() % 17 == 0) continue;
        double top = at(rng);
        double bottom = at(rng);
        if (top > bottom) std::swap(top, bottom);
        switch (rng() % 4) {
        case 0:
            top = std::floor(top) + 0.5;
            break;
        case 1:
            top = std::floor(top);
            break;
        default:
            break;
        }
        if (rng() % 3 == 0) bottom = std::floor(bottom) + 0.5;
        // Moving the edges can turn a bar over: 3.1 and 3.3 may become 3.5 and 3.3. The minimum
        // height matters, as one bar without height between the first and the last would make
        // fillBars() hand the whole list to drawRects(), and the test would compare that with
        // itself.
        bars.emplace_back(x, top, 1, std::max(bottom - top, 1.0));
    }
    return bars;
}

// The opaque ground gives translucent fills something to blend with. Bars in 240 columns and about
// 100 rows, moved by at most (12, 7), stay inside the image, so none is lost at its edge.
QImage paint(const std::function<void(QPainter&)>& draw) {
    QImage image(260, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(30, 30, 40));
    QPainter painter(&image);
    draw(painter);
    return image;
}

// One painter set-up, used by the bar and the dot tests alike. clip runs after the shift and so
// works in shifted coordinates: a top edge at 10.6 under a shift of 1.2 cuts at 11.8.
struct Case {
    const char* name;
    QPointF shift;
    QColor colour;
    double opacity;
    std::function<void(QPainter&)> clip;
};

// The translucent colours are what shows a pixel painted twice, as a second coat of an opaque one
// changes nothing. An alpha of 140 under opacity 0.75 acts as 105.
std::vector<Case> paintings() {
    const auto none = [](QPainter&) {};
    return {
        {"whole offset", {12, 7}, QColor(0x20, 0xC0, 0x60), 1, none},
        {"no offset", {0, 0}, QColor(0x20, 0xC0, 0x60), 1, none},
        {"quarter pixel", {10.25, 3.75}, QColor(0x20, 0xC0, 0x60), 1, none},
        {"half pixel", {10.5, 3.5}, QColor(0x20, 0xC0, 0x60), 1, none},
        {"arbitrary fraction", {9.3, 2.7}, QColor(200, 80, 40, 140), 1, none},
        {"translucent, dimmed", {3.1, 0.45}, QColor(120, 120, 130, 140), 0.75, none},
        {"fractional clip rect",
         {4.6, 1.2},
         QColor(0x20, 0xC0, 0x60),
         1,
         [](QPainter& p) { p.setClipRect(QRectF(20.4, 10.6, 150.3, 60.2), Qt::IntersectClip); }},
        {"region clip",
         {0.5, 6},
         QColor(250, 250, 250, 90),
         0.75,
         [](QPainter& p) { p.setClipRegion(QRegion(0, 0, 60, 120) + QRegion(100, 30, 90, 40), Qt::IntersectClip); }},
    };
}

TEST(BarFill, SamePixelsAsDrawRects) {
    const std::vector<Case> cases = paintings();
    for (unsigned seed = 1; seed <= 6; ++seed) {
        const std::vector<QRectF> bars = someBars(seed, 240, 100);
        for (const Case& c : cases) {
            const auto with = [&](const std::function<void(QPainter&, const std::vector<QRectF>&)>& fill) {
                return paint([&](QPainter& p) {
                    p.setOpacity(c.opacity);
                    p.translate(c.shift);
                    c.clip(p);
                    // fillBars() works out its pixels as the engine fills them without
                    // antialiasing.
                    p.setRenderHint(QPainter::Antialiasing, false);
                    p.setPen(Qt::NoPen);
                    p.setBrush(c.colour);
                    fill(p, bars);
                });
            };
            const QImage expected = with([](QPainter& p, const auto& b) { p.drawRects(b.data(), int(b.size())); });
            const QImage filled = with([](QPainter& p, const auto& b) { fillBars(p, b); });
            EXPECT_EQ(filled, expected) << c.name << ", seed " << seed;
        }
    }
}

// fillBars() needs at least three bars and a painter that does no more than translate; otherwise
// it passes the list to drawRects(). 120 columns of 50 rows at scale 2 take up about 240 by 100
// pixels of the image.
TEST(BarFill, ScaledPaintersAndShortListsAreDrawnAsRectangles) {
    const std::vector<QRectF> bars = someBars(9, 120, 50);
    for (const std::vector<QRectF>& list : {bars, std::vector<QRectF>(bars.begin(), bars.begin() + 2)}) {
        const auto with = [&](bool runs) {
            return paint([&](QPainter& p) {
                p.scale(2, 2);
                p.translate(0.25, 0);
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(0x20, 0xC0, 0x60));
                if (runs) fillBars(p, list);
                else p.drawRects(list.data(), int(list.size()));
            });
        };
        EXPECT_EQ(with(true), with(false)) << list.size();
    }
}

// Dots along a line of samples, `spacing` apart, wandering up and down by
// up to `wander` between neighbours.
std::vector<QPointF> someDots(unsigned seed, double spacing, double wander) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> step(-wander, wander);
    std::vector<QPointF> dots;
    double y = 50;
    // x only grows, which fillDots() relies on when it scans for the dots of a strip.
    for (double x = -2; x < 262; x += spacing) {
        // Keeps a dot of radius 1.5 between y = 0.5 and 99.5, inside the image under every shift.
        y = std::clamp(y + step(rng), 2.0, 98.0);
        dots.emplace_back(x, y);
    }
    return dots;
}

TEST(DotFill, SamePixelsAsOnePath) {
    const std::vector<Case> cases = paintings();
    // The dots never overlap, as their centres are at least one diameter, 3.0, apart. Even a
    // spacing of 7.5 gives 36 dots, more than the 32 up to which fillDots() makes a single fill,
    // so every spacing is drawn in strips.
    for (const double spacing : {3.0, 3.24, 3.9, 7.5}) {
        for (const double wander : {0.3, 4.0}) {
            // Spacing and wander both go into the seed: 3.24 with 0.3 gives 324, with 4.0 it gives
            // 328.
            const std::vector<QPointF> dots = someDots(unsigned(spacing * 100 + wander), spacing, wander);
            for (const Case& c : cases) {
                const auto with = [&](bool strips) {
                    return paint([&](QPainter& p) {
                        p.setOpacity(c.opacity);
                        p.translate(c.shift);
                        c.clip(p);
                        p.setRenderHint(QPainter::Antialiasing, true);
                        if (strips) {
                            fillDots(p, dots, 1.5, c.colour);
                        } else {
                            QPainterPath path;
                            for (const QPointF& d : dots) path.addEllipse(d, 1.5, 1.5);
                            p.fillPath(path, c.colour);
                        }
                    });
                };
                EXPECT_EQ(with(true), with(false)) << c.name << ", spacing " << spacing << ", wander " << wander;
            }
        }
    }
}

} // namespace
} // namespace zuvo::app
