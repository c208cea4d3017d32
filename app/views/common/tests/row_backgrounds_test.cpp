/*
 * Paints single lanes and headers into small images and compares chosen pixels with the palette.
 * Each row is drawn in the order the views must keep, the under pass and then the over pass. The
 * flat style is checked through its band, hairline and translucent selection; the card style
 * through its pens and the pixels at centre and edge. A last test lays out all the combinations on
 * a sheet to be looked at.
 */
#include "views/common/row_backgrounds.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "view_fixture.h"

using namespace zuvo::app;

namespace {

constexpr int kW = 200;
constexpr int kH = 60;

// One lane and one header painted over the palette's background.
QImage paintRow(const Palette& pal, bool lane, bool selected) {
    QImage image(kW, kH, QImage::Format_ARGB32_Premultiplied);
    image.fill(pal.bg);
    QPainter p(&image);
    const QRectF r(0, 0, kW, kH);
    if (lane) {
        // A lane is told its style by the caller while a header reads it from the palette; passing
        // the palette's own flag keeps the two in step.
        paintLaneUnder(p, r, pal, pal.clipBodies);
        paintLaneOver(p, r, pal, pal.clipBodies, selected);
    } else {
        paintHeaderUnder(p, r, pal, selected);
        paintHeaderOver(p, r, pal, selected);
    }
    return image;
}

// Source-over blending for an opaque `under`, worked out apart from QPainter as the expected
// value. White at 9 % over a channel of 0 gives 0.09 × 255, about 23.
QColor blendOver(const QColor& top, const QColor& under) {
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + under.redF() * (1 - a)),
                            float(top.greenF() * a + under.greenF() * (1 - a)),
                            float(top.blueF() * a + under.blueF() * (1 - a)));
}

void expectNear(const QColor& got, const QColor& want, const char* why) {
    // One level of tolerance per channel, since the painter rounds in 8-bit premultiplied form and
    // blendOver in floating point.
    EXPECT_NEAR(got.red(), want.red(), 1) << why;
    EXPECT_NEAR(got.green(), want.green(), 1) << why;
    EXPECT_NEAR(got.blue(), want.blue(), 1) << why;
}

} // namespace

TEST(RowBackgrounds, FlatLaneIsTheBackgroundOverAHairlineWhateverTheSelection) {
    const Palette pal = palette(Direction::console, true);
    ASSERT_TRUE(pal.clipBodies);
    const QImage plain = paintRow(pal, true, false);
    EXPECT_EQ(plain, paintRow(pal, true, true)) << "a selected flat lane looks like any other";
    EXPECT_EQ(plain.pixelColor(100, 20), pal.bg);
    // The hairline is exactly the last pixel row: row 59 has the line's colour and row 58 is
    // background again.
    EXPECT_EQ(plain.pixelColor(100, kH - 1), pal.line);
    EXPECT_EQ(plain.pixelColor(100, kH - 2), pal.bg);
}

TEST(RowBackgrounds, FlatHeaderFillsWithTheTranslucentSelection) {
    const Palette dark = palette(Direction::console, true);
    const Palette light = palette(Direction::console, false);
    EXPECT_EQ(flatHeaderFill(dark, true), QColor::fromRgbF(1, 1, 1, 0.09f));
    EXPECT_EQ(flatHeaderFill(light, true), QColor::fromRgbF(0, 0, 0, 0.07f));
    EXPECT_EQ(flatHeaderFill(light, false), light.panelHi);

    expectNear(paintRow(dark, false, true).pixelColor(100, 20), blendOver(QColor::fromRgbF(1, 1, 1, 0.09f), dark.bg),
               "white at 9 % over dark");
    expectNear(paintRow(light, false, true).pixelColor(100, 20), blendOver(QColor::fromRgbF(0, 0, 0, 0.07f), light.bg),
               "black at 7 % over light");
    EXPECT_EQ(paintRow(light, false, false).pixelColor(100, 20), light.panelHi);
    // The translucent selection must not tint the hairline, which keeps its plain colour under a
    // selected header.
    EXPECT_EQ(paintRow(light, false, true).pixelColor(100, kH - 1), light.line);
}

TEST(RowBackgrounds, CardOutlinesChangeOnlyTheirColour) {
    const Palette pal = palette(Direction::cabina, false);
    ASSERT_FALSE(pal.clipBodies);
    const QPen lane = laneOutlinePen(pal, true);
    EXPECT_EQ(lane.widthF(), 1.0);
    // The tolerance leaves room for rounding where the colour stores its alpha.
    EXPECT_NEAR(lane.color().alphaF(), 0.8, 0.01);
    EXPECT_EQ(lane.capStyle(), Qt::FlatCap);
    EXPECT_EQ(lane.joinStyle(), Qt::MiterJoin);
    // An unselected outline keeps its width and turns fully transparent, so selecting a row
    // changes a colour and never the geometry.
    EXPECT_EQ(laneOutlinePen(pal, false).widthF(), 1.0);
    EXPECT_EQ(laneOutlinePen(pal, false).color().alpha(), 0);
    EXPECT_EQ(headerOutlinePen(pal, true).widthF(), 1.5);
    EXPECT_EQ(headerOutlinePen(pal, true).color(), pal.accent);
    EXPECT_EQ(headerOutlinePen(pal, false).widthF(), 1.5);
    EXPECT_EQ(headerOutlinePen(pal, false).color().alpha(), 0);

    const QImage off = paintRow(pal, true, false);
    const QImage on = paintRow(pal, true, true);
    EXPECT_EQ(off.pixelColor(100, 30), on.pixelColor(100, 30)) << "the fill does not change";
    // Pixel (100, 0) lies on the top edge, where the centred stroke falls; (100, 30) is well
    // inside the card.
    EXPECT_NE(off.pixelColor(100, 0), on.pixelColor(100, 0)) << "the outline does";
    EXPECT_EQ(on.pixelColor(100, 30), pal.well) << "the lane sits on an inset surface";
}

TEST(RowBackgrounds, GrabsOfBothStylesForReview) {
    // Room for eight bands of 70 px: two directions, two schemes and two selection states. A third
    // direction would need a taller sheet. Headers go on the left and lanes on the right.
    QImage sheet(2 * kW + 30, 4 * (kH + 10) * 2, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::gray);
    QPainter p(&sheet);
    int y = 0;
    for (const Direction d : kAllDirections)
        for (const bool dark : {false, true}) {
            const Palette pal = palette(d, dark);
            for (const bool sel : {false, true}) {
                p.fillRect(0, y, sheet.width(), kH + 10, pal.bg);
                p.drawImage(5, y + 5, paintRow(pal, false, sel));
                p.drawImage(kW + 20, y + 5, paintRow(pal, true, sel));
                y += kH + 10;
            }
        }
    // The painter has to finish before the sheet is saved. Nothing is asserted about the pixels;
    // the picture is the result.
    p.end();
    zuvo::app::test::saveArtefact(sheet, "row_backgrounds");
    SUCCEED();
}
