/*
 * Paints button fills and a slider knob into small transparent images and reads single pixels
 * back, so that a change in opacity, gradient or outline shows as a number. Each fill test picks a
 * palette, lets render() run its painting call, and samples rows whose distance from the edge
 * tells outline, highlight, gloss and body apart. The last test paints nothing: it sets the
 * static-render mark on a chain of nested widgets and checks which mark the innermost one obeys.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QWidget>

#include "controls/fills.h"
#include "controls/static_render.h"

namespace zuvo::app {
namespace {

// The face has the size of the image that render() makes, so rows 0 and 19 carry the outline and
// row 1 is the first one inside it.
constexpr QRectF kFace(0, 0, 40, 20);

QImage render(auto draw) {
    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    draw(painter);
    return image;
}

TEST(ActiveFill, FlatDarkTintIsTranslucentWithOutlineAndNoGloss) {
    const Palette p = palette(Direction::console, true);
    ASSERT_TRUE(p.flat && p.dark);
    const QColor red(200, 0, 0);
    const QImage img = render([&](QPainter& g) { paintActiveFill(g, kFace, 4, p, red); });
    const QColor centre = img.pixelColor(20, 10), top = img.pixelColor(20, 2);
    EXPECT_NEAR(centre.alphaF(), 0.20, 0.01);
    // The image stores colour apart from alpha, so the full tint is read back: 200 at alpha 51 of
    // 255 premultiplies to exactly 40 and divides back to 200.
    EXPECT_EQ(centre.red(), 200);
    EXPECT_NEAR(top.alphaF(), 0.20, 0.01) << "no white gloss near the top";
    EXPECT_EQ(top.green(), 0);
    // Source-over adds what the outline lets through: 0.85 + 0.20 * 0.15 = 0.88.
    EXPECT_NEAR(img.pixelColor(20, 0).alphaF(), 0.85 + 0.20 * 0.15, 0.01) << "85 % outline over the fill";
}

TEST(ActiveFill, FlatLightTintIs13Percent) {
    const QImage img = render(
        [&](QPainter& g) { paintActiveFill(g, kFace, 4, palette(Direction::console, false), QColor(0, 0, 200)); });
    EXPECT_NEAR(img.pixelColor(20, 10).alphaF(), 0.13, 0.01);
}

TEST(ActiveFill, RaisedTintHasFullFaceGlossDarkOutlineAndHighlight) {
    const Palette p = palette(Direction::cabina, false);
    ASSERT_FALSE(p.flat);
    const QColor red(200, 0, 0);
    const QImage img = render([&](QPainter& g) { paintActiveFill(g, kFace, 4, p, red); });
    const QColor bottomInside = img.pixelColor(20, 17), nearTop = img.pixelColor(20, 3);
    EXPECT_EQ(bottomInside.alpha(), 255);
    EXPECT_NEAR(bottomInside.red(), 200, 4) << "gloss is clear at the bottom";
    // The tint has no green, so green here can come from white laid over it alone.
    EXPECT_GT(nearTop.green(), 20) << "white gloss near the top";
    const QColor outline = img.pixelColor(20, 19);
    EXPECT_LT(outline.red(), 170) << "dark outline at the edge";
    EXPECT_GT(img.pixelColor(20, 1).green(), nearTop.green()) << "top highlight inside the edge";
}

TEST(ActiveFill, RaisedWithoutTintUsesAccentGradient) {
    const Palette p = palette(Direction::cabina, true);
    const QImage img = render([&](QPainter& g) { paintActiveFill(g, kFace, 4, p); });
    const QColor bottom = img.pixelColor(20, 17);
    EXPECT_NEAR(bottom.red(), p.accentLow.red(), 12);
    EXPECT_NEAR(bottom.green(), p.accentLow.green(), 12);
    // QColor::rgb() reports full alpha, so this compares the colour and says nothing of opacity.
    EXPECT_EQ(img.pixelColor(20, 19).rgb(), p.accentEdge.rgb());
}

TEST(InactiveFill, SameInFlatAndRaisedPalettes) {
    for (const Direction d : kAllDirections) {
        const Palette p = palette(d, false);
        const QImage img = render([&](QPainter& g) { paintInactiveFill(g, kFace, 4, p); });
        EXPECT_EQ(img.pixelColor(20, 19).rgb(), p.line.rgb());
        EXPECT_NEAR(img.pixelColor(20, 1).red(), p.raisedTop.red(), 3);
        EXPECT_NEAR(img.pixelColor(20, 18).red(), p.raisedLow.red(), 3);
    }
}

TEST(SliderKnob, CircleWithAccentDotInItsBox) {
    const Palette p = palette(Direction::cabina, false);
    QImage img(21, 21, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    {
        QPainter g(&img);
        // A box of 15 at 3 leaves 3 pixels around it in the 21-pixel image: it spans 3 to 18, its
        // centre falls in pixel 10, its last row is 17, and row 19 can hold nothing but shadow.
        paintSliderKnob(g, QPointF(3, 3), 15, p);
    }
    EXPECT_EQ(img.pixelColor(10, 10).rgb(), p.accent.rgb()) << "centre dot";
    const QColor bottom = img.pixelColor(10, 17);
    EXPECT_NEAR(bottom.red(), p.line.red(), 12) << "outline at the bottom";
    EXPECT_NEAR(bottom.blue(), p.line.blue(), 12) << "outline at the bottom";
    EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0) << "nothing in the corners";
    EXPECT_GT(img.pixelColor(10, 19).alpha(), 0) << "shadow below the knob";
}

TEST(StaticRender, ReadFromTheNearestMarkedAncestor) {
    // Declared parent first: locals die in reverse order, so each child leaves its parent before
    // the parent would delete it.
    QWidget root, middle(&root), leaf(&middle);
    EXPECT_FALSE(staticRender(&leaf));
    setStaticRender(&root, true);
    EXPECT_TRUE(staticRender(&leaf));
    // An explicit false differs from no mark: it stops the search at middle, while root keeps its
    // own true.
    setStaticRender(&middle, false);
    EXPECT_FALSE(staticRender(&leaf));
    EXPECT_TRUE(staticRender(&root));
}

} // namespace
} // namespace zuvo::app
