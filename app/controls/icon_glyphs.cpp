// Symbols drawn on a 16-unit grid. Outlines are strokes 1.5 units wide
// turned into areas, so every glyph is one filled path and "fill" variants
// can cut their inner marks out.
#include "controls/icon_glyphs.h"

#include <QPainterPathStroker>
#include <QPolygonF>

#include <cmath>
#include <initializer_list>

namespace zuvo::app::Icons {

namespace {

using Path = QPainterPath;
constexpr double kLine = 1.5;

// createStroke() gives the outline of the widened path, and simplified() merges the places where
// it crosses itself into one area. Round caps reach half a width past each end: a line from 2 to
// 14 at width 1.5 covers 1.25 to 14.75.
Path stroke(const Path& p, double width = kLine) {
    QPainterPathStroker s;
    s.setWidth(width);
    s.setCapStyle(Qt::RoundCap);
    s.setJoinStyle(Qt::RoundJoin);
    return s.createStroke(p).simplified();
}

// `closed` matters to stroke(), which otherwise leaves the side from the last point to the first
// undrawn; a fill closes the shape by itself.
Path poly(std::initializer_list<QPointF> points, bool closed) {
    Path p;
    p.addPolygon(QPolygonF(QList<QPointF>(points)));
    if (closed) p.closeSubpath();
    return p;
}

Path line(double x1, double y1, double x2, double y2) { return poly({{x1, y1}, {x2, y2}}, false); }

Path circle(double cx, double cy, double r) {
    Path p;
    p.addEllipse(QPointF(cx, cy), r, r);
    return p;
}

Path rrect(double x, double y, double w, double h, double r) {
    Path p;
    p.addRoundedRect(QRectF(x, y, w, h), r, r);
    return p;
}

// An arc of the circle (cx, cy, r) from `startDeg` over `spanDeg`
// (counter-clockwise, 0 at three o'clock).
Path arc(double cx, double cy, double r, double startDeg, double spanDeg) {
    Path p;
    const QRectF box(cx - r, cy - r, 2 * r, 2 * r);
    // Without this move, arcTo would first draw a straight line from the path's origin to the
    // start of the arc.
    p.arcMoveTo(box, startDeg);
    p.arcTo(box, startDeg, spanDeg);
    return p;
}

// A filled arrowhead at `tip` pointing along the angle (degrees, 0 = right,
// 90 = up on screen).
Path head(QPointF tip, double angleDeg, double size = 3.5) {
    // Screen y grows downwards, hence the positive sine in `back`. The head is two strokes meeting
    // at the tip: for tip (8, 1.5), 90 degrees and size 3.5, `back` is (0, 3.5) and `side` (2.45,
    // 0), so the arms end at (10.45, 5) and (5.55, 5).
    const double a = angleDeg * M_PI / 180.0;
    const QPointF back(-std::cos(a) * size, std::sin(a) * size);
    const QPointF side(std::sin(a) * size * 0.7, std::cos(a) * size * 0.7);
    return stroke(poly({tip + back + side, tip, tip + back - side}, false));
}

// Uses united() rather than addPath() because a path fills odd-even by default: overlapping parts
// that were merely added would show as holes.
Path unite(std::initializer_list<Path> parts) {
    Path all;
    for (const Path& p : parts) all = all.united(p);
    return all;
}

// The disc's radius of 7 is the outer edge of the ring, 6.25 plus half of the 1.5 stroke, so both
// variants have the same size. The mark is a hole in the disc but an added area inside the ring.
Path circled(const Path& mark, bool filled) {
    return filled ? circle(8, 8, 7).subtracted(mark) : unite({stroke(circle(8, 8, 6.25)), mark});
}

Path infoMark() {
    Path dot = circle(8, 4.9, 1.1);
    // With its round caps the stem starts at 6.6, which leaves 0.6 units below the dot ending at
    // 6.
    return unite({dot, stroke(line(8, 7.4, 8, 11.6), 1.6)});
}

Path checkMark() { return stroke(poly({{5, 8.3}, {7.2, 10.5}, {11.2, 5.6}}, false), 1.6); }

Path speaker(bool filled) {
    const Path body = poly({{1.5, 6}, {4, 6}, {7.5, 3}, {7.5, 13}, {4, 10}, {1.5, 10}}, true);
    const Path waves = unite({stroke(arc(7.5, 8, 3.2, -45, 90)), stroke(arc(7.5, 8, 6, -50, 100))});
    // Uniting the body with its own stroke rounds the corners and grows it by half a unit.
    return unite({filled ? body.united(stroke(body, 1.0)) : stroke(body), waves});
}

Path boxWithArrow(bool up) {
    // The outline stays open at the top between x 5 and 11, where the shaft at x 8 passes through.
    const Path box = stroke(poly({{5, 6}, {2.5, 6}, {2.5, 14.5}, {13.5, 14.5}, {13.5, 6}, {11, 6}}, false));
    const Path shaft = up ? stroke(line(8, 1.5, 8, 10)) : stroke(line(8, 1.5, 8, 11));
    const Path tip = up ? head({8, 1.5}, 90) : head({8, 11}, -90);
    return unite({box, shaft, tip});
}

Path squareWithDiagonal(bool outward) {
    const Path box = stroke(rrect(2, 2, 12, 12, 2.5));
    const Path shaft = stroke(line(5.5, 10.5, 10.5, 5.5));
    const Path tip = outward ? head({10.5, 5.5}, 45) : head({5.5, 10.5}, -135);
    return unite({box, shaft, tip});
}

Path pin(bool filled) {
    const Path headShape = poly({{5, 2}, {11, 2}, {10, 3}, {10, 7}, {12, 9.5}, {4, 9.5}, {6, 7}, {6, 3}}, true);
    const Path needle = stroke(line(8, 9.5, 8, 15), 1.3);
    return unite({filled ? headShape.united(stroke(headShape, 1.0)) : stroke(headShape, 1.3), needle});
}

Path gear() {
    Path teeth;
    for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4;
        // Teeth are discs centred 6 units out, so they reach 7.6 units, 2 beyond the body's radius
        // of 5.6.
        const QPointF c(8 + std::cos(a) * 6, 8 + std::sin(a) * 6);
        Path t;
        t.addEllipse(c, 1.6, 1.6);
        teeth = teeth.united(t);
    }
    // The hole is cut last; a union after it could fill it again.
    return teeth.united(circle(8, 8, 5.6)).subtracted(circle(8, 8, 2.4));
}

Path dottedCircle() {
    Path dots;
    for (int i = 0; i < 12; ++i) {
        const double a = i * M_PI / 6;
        // Neighbouring centres lie about 3.2 units apart and each dot is 1.7 wide, so the dots
        // stay separate.
        dots = dots.united(circle(8 + std::cos(a) * 6.25, 8 + std::sin(a) * 6.25, 0.85));
    }
    return dots;
}

Path dashedCircle() {
    Path dashes;
    // Each dash has a slot of 45 degrees and spans 26 of them. The round caps add about 6 degrees
    // at either end, so of the 19 left over only some 6 show as a gap; a wider stroke would close
    // it.
    for (int i = 0; i < 8; ++i) dashes = dashes.united(stroke(arc(8, 8, 6.25, i * 45.0 + 8, 26), 1.4));
    return dashes;
}

Path circlingArrows() {
    // Each head sits at the start of its counter-clockwise arc, at 20 and 200 degrees, and points
    // away from it, so the arrows turn clockwise.
    return unite(
        {stroke(arc(8, 8, 5.5, 20, 150)), head({8 + 5.5 * std::cos(M_PI / 9), 8 - 5.5 * std::sin(M_PI / 9)}, -80),
         stroke(arc(8, 8, 5.5, 200, 150)), head({8 - 5.5 * std::cos(M_PI / 9), 8 + 5.5 * std::sin(M_PI / 9)}, 100)});
}

Path eye() {
    Path lens;
    lens.moveTo(1.5, 8);
    // A quadratic curve goes only halfway to its control point: the lids peak at y 4.75 and 11.25,
    // around a pupil from 5.8 to 10.2.
    lens.quadTo(8, 1.5, 14.5, 8);
    lens.quadTo(8, 14.5, 1.5, 8);
    return unite({stroke(lens), circle(8, 8, 2.2)});
}

} // namespace

// Builds every glyph afresh, with many path unions, so callers should keep the result, as table()
// in icons.cpp does. Each value must be an area, since painting fills it: an open line has to go
// through stroke() first.
QHash<QString, Path> buildGlyphs() {
    QHash<QString, Path> g;
    g["plus"] = unite({stroke(line(8, 2.5, 8, 13.5), 1.7), stroke(line(2.5, 8, 13.5, 8), 1.7)});
    g["xmark"] = unite({stroke(line(3.5, 3.5, 12.5, 12.5), 1.7), stroke(line(12.5, 3.5, 3.5, 12.5), 1.7)});
    g["chevron.right"] = stroke(poly({{6, 2.5}, {11.5, 8}, {6, 13.5}}, false), 1.8);
    g["arrow.right"] = unite({stroke(line(2, 8, 13.5, 8)), head({13.5, 8}, 0, 4.5)});
    g["arrow.up.and.down"] = unite({stroke(line(8, 2, 8, 14)), head({8, 2}, 90), head({8, 14}, -90)});
    g["folder"] = stroke(poly({{1.5, 4}, {1.5, 13.5}, {14.5, 13.5}, {14.5, 5}, {7.5, 5}, {6, 3}, {1.5, 3}}, true));
    g["square.and.arrow.down"] = boxWithArrow(false);
    g["square.and.arrow.up"] = boxWithArrow(true);
    g["trash"] = unite({stroke(line(2, 4, 14, 4)), stroke(poly({{6, 4}, {6.5, 2}, {9.5, 2}, {10, 4}}, false), 1.2),
                        stroke(poly({{3.5, 4}, {4.5, 14.5}, {11.5, 14.5}, {12.5, 4}}, false)),
                        stroke(line(6.5, 6.5, 6.8, 12), 1.1), stroke(line(9.5, 6.5, 9.2, 12), 1.1)});
    g["backward.end.fill"] = unite({rrect(2.5, 3, 2, 10, 0.6), poly({{13.5, 3}, {13.5, 13}, {5.5, 8}}, true)});
    g["play.fill"] = poly({{4, 2.5}, {4, 13.5}, {13.5, 8}}, true);
    g["pause.fill"] = unite({rrect(3.5, 2.5, 3, 11, 0.8), rrect(9.5, 2.5, 3, 11, 0.8)});
    g["scope"] = unite({stroke(circle(8, 8, 5)), stroke(line(8, 0.8, 8, 4.5)), stroke(line(8, 11.5, 8, 15.2)),
                        stroke(line(0.8, 8, 4.5, 8)), stroke(line(11.5, 8, 15.2, 8))});
    g["arrow.triangle.2.circlepath"] = circlingArrows();
    g["speaker.wave.2"] = speaker(false);
    g["speaker.wave.2.fill"] = speaker(true);
    // The frame stops at (7, 2) and (14, 9), leaving its upper right corner open for the arrow.
    g["arrow.up.forward.app"] = unite({stroke(poly({{7, 2}, {2, 2}, {2, 14}, {14, 14}, {14, 9}}, false)),
                                       stroke(line(7.5, 8.5, 13.5, 2.5)), head({13.5, 2.5}, 45)});
    g["sidebar.right"] = unite({stroke(rrect(1.5, 2.5, 13, 11, 2)), stroke(line(10, 2.5, 10, 13.5))});
    g["gearshape"] = gear();
    g["info.circle"] = circled(infoMark(), false);
    g["info.circle.fill"] = circled(infoMark(), true);
    g["checkmark.circle"] = circled(checkMark(), false);
    g["checkmark.circle.fill"] = circled(checkMark(), true);
    g["minus.circle"] = circled(stroke(line(5, 8, 11, 8), 1.6), false);
    g["circle"] = stroke(circle(8, 8, 6.25));
    g["circle.dotted"] = dottedCircle();
    g["circle.dashed"] = dashedCircle();
    g["largecircle.fill.circle"] = unite({stroke(circle(8, 8, 6.25)), circle(8, 8, 3.5)});
    {
        Path tri = poly({{8, 1.5}, {15, 14}, {1, 14}}, true);
        // The stroke rounds the corners by 0.6 units; the mark is cut after it, so its edges keep
        // their place.
        tri = tri.united(stroke(tri, 1.2));
        const Path mark = unite({stroke(line(8, 6, 8, 9.6), 1.6), circle(8, 11.8, 0.95)});
        g["exclamationmark.triangle.fill"] = tri.subtracted(mark);
    }
    g["paperplane.fill"] = poly({{1.5, 7.5}, {14.5, 1.5}, {9.5, 14.5}, {7.5, 9}}, true);
    // The negative span runs clockwise from 200 to -90 degrees, leaving the lower left open. The
    // head sits at the arc's start.
    g["clock.arrow.circlepath"] = unite({stroke(arc(8.5, 8, 5.8, 200, -290)),
                                         head({8.5 - 5.8 * std::cos(M_PI / 9), 8 + 5.8 * std::sin(M_PI / 9)}, 250, 3),
                                         stroke(poly({{8.5, 5}, {8.5, 8.3}, {10.8, 9.6}}, false), 1.3)});
    g["square.stack.3d.up"] = unite({stroke(poly({{8, 1.5}, {14.5, 5}, {8, 8.5}, {1.5, 5}}, true), 1.3),
                                     stroke(poly({{1.5, 8}, {8, 11.5}, {14.5, 8}}, false), 1.3),
                                     stroke(poly({{1.5, 11}, {8, 14.5}, {14.5, 11}}, false), 1.3)});
    // The outline passes through the centre (8, 8) twice, which makes two triangles touching at
    // their tips.
    g["hourglass"] =
        unite({stroke(poly({{3.5, 1.8}, {12.5, 1.8}, {8, 8}, {12.5, 14.2}, {3.5, 14.2}, {8, 8}}, true), 1.3)});
    {
        Path bars;
        const double heights[] = {3, 7, 11, 6, 9, 4, 2};
        // The count must match `heights`. Bars stand 2 units apart, centred on y 8: the third, 11
        // high, runs at x 6 from 2.5 to 13.5 before its caps.
        for (int i = 0; i < 7; ++i)
            bars = bars.united(stroke(line(2 + 2 * i, 8 - heights[i] / 2, 2 + 2 * i, 8 + heights[i] / 2), 1.3));
        g["waveform"] = bars;
    }
    {
        Path film = rrect(1.5, 2, 13, 12, 1.5);
        for (int i = 0; i < 4; ++i) {
            // Four holes a side, 2.6 units apart: they start at y 3.1, 5.7, 8.3 and 10.9, and the
            // last ends at 12.4, inside the film's edge at 14.
            film = film.subtracted(rrect(2.6, 3.1 + i * 2.6, 1.6, 1.5, 0.3));
            film = film.subtracted(rrect(11.8, 3.1 + i * 2.6, 1.6, 1.5, 0.3));
        }
        g["film"] = film.subtracted(rrect(5.2, 3.2, 5.6, 9.6, 0.5));
    }
    g["tv"] = unite({stroke(rrect(1.5, 2, 13, 9.5, 1.5)), stroke(line(5, 14, 11, 14))});
    g["pin"] = pin(false);
    g["pin.fill"] = pin(true);
    g["arrow.up.right.square"] = squareWithDiagonal(true);
    g["arrow.down.left.square"] = squareWithDiagonal(false);
    g["eye.slash"] = unite({eye(), stroke(line(2.5, 1.5, 13.5, 14.5))});
    return g;
}

} // namespace zuvo::app::Icons
