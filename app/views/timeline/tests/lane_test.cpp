// Lanes and the playhead, painted offscreen without a model.
#include <gtest/gtest.h>

#include <cmath>

#include <QDir>
#include <QImage>
#include <QPainter>

#include "media/waveform/tests/memory_wave.h"
#include "media/waveform/tests/pinned_font.h"
#include "shell/theme/surface.h"
#include "views/timeline/lane_view.h"
#include "views/timeline/playhead_view.h"

namespace zuvo::app {
namespace {

const Palette kFlat = palette(Direction::console, true);

TEST(LaneLayout, ClipBodyAndCaptionOfAScrolledLane) {
    struct Case {
        const char* name;
        double visX;
        double bodyL, bodyR;
        bool caption;
        double captionX, captionMaxW;
    };
    // 48000 samples placed 2 s after the interval start at 100 px/s: x 200..300.
    const Case cases[] = {
        {"whole clip in view", 0, 200, 300, true, 204, 92},
        {"cut at the visible left edge", 250, 250, 300, true, 254, 42},
        {"too narrow for a caption", 265, 265, 300, false, 269, 27},
    };
    for (const auto& c : cases) {
        const auto l = laneLayout(1000 + 96000, 48000, 1000, 100, c.visX, 600, true);
        EXPECT_DOUBLE_EQ(l.x0, 200) << c.name;
        EXPECT_DOUBLE_EQ(l.x1, 300) << c.name;
        EXPECT_DOUBLE_EQ(l.bodyL, c.bodyL) << c.name;
        EXPECT_DOUBLE_EQ(l.bodyR, c.bodyR) << c.name;
        EXPECT_TRUE(l.body) << c.name;
        EXPECT_EQ(l.caption, c.caption) << c.name;
        EXPECT_DOUBLE_EQ(l.captionX, c.captionX) << c.name;
        EXPECT_DOUBLE_EQ(l.captionMaxW, c.captionMaxW) << c.name;
    }
    // Before the interval the body is cut at the window; without a source
    // waveform or in the card style there is no body.
    EXPECT_DOUBLE_EQ(laneLayout(-48000, 96000, 0, 100, 0, 600, true).bodyL, 0);
    EXPECT_FALSE(laneLayout(0, 0, 0, 100, 0, 600, true).bodies);
    EXPECT_FALSE(laneLayout(0, 48000, 0, 100, 0, 600, false).bodies);
}

QImage paintLane(const LaneSpec& spec, int w) {
    LaneView lane;
    setThemePalette(&lane, kFlat);
    lane.resize(w, int(spec.rowH));
    lane.setSpec(spec);
    QImage image(lane.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    lane.paint(painter, lane.rect());
    return image;
}

LaneSpec example(double visX) {
    LaneSpec s;
    s.istart = 1000;
    s.pps = 100;
    s.contentW = 6000;
    s.visX = visX;
    s.visW = 600;
    s.rowH = 96;
    s.offset = visX; // the widget starts at the visible window
    s.name = QStringLiteral("Dialog");
    s.role = Role::Dialogue;
    s.startSample = 1000 + 96000;
    s.sourceFrames = 48000;
    return s;
}

TEST(LaneView, BodyAndCaptionPaintInsideTheVisiblePart) {
    const QImage at250 = paintLane(example(250), 600);
    EXPECT_EQ(at250.pixelColor(25, 60), kFlat.dialogue) << "body from 250";
    EXPECT_EQ(at250.pixelColor(49, 60), kFlat.dialogue) << "to 300";
    EXPECT_EQ(at250.pixelColor(51, 60), kFlat.bg);
    EXPECT_EQ(at250.pixelColor(300, 95), kFlat.line) << "separator under the lane";
    // The caption's pill starts at 254 and is at most 42 wide.
    EXPECT_NE(at250.pixelColor(8, 12), kFlat.dialogue);
    EXPECT_EQ(at250.pixelColor(47, 12), kFlat.dialogue);
    const QImage at265 = paintLane(example(265), 600);
    EXPECT_EQ(at265.pixelColor(8, 12), kFlat.dialogue) << "35 px: no caption";
}

TEST(LaneView, MutedBadgeWhenTheBodyIsNarrow) {
    LaneSpec s = example(265);
    s.mute = true;
    s.dimmed = true;
    const QImage image = paintLane(s, 600);
    QColor body = kFlat.dim;
    body.setAlphaF(0.35);
    // The "MUTED" badge in the dim colour at the visible left edge.
    int dimPixels = 0;
    for (int y = 4; y < 18; ++y)
        for (int x = 6; x < 60; ++x) dimPixels += image.pixelColor(x, y).lightness() > 120;
    EXPECT_GT(dimPixels, 10);
}

TEST(LaneView, ANewWaveformReplacesTheDrawnColumns) {
    LaneView lane;
    setThemePalette(&lane, kFlat);
    lane.resize(600, 96);
    LaneSpec s = example(250);
    s.waveOrigin = s.startSample;
    const auto alternating = [](float v) {
        std::vector<float> samples(48000);
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = i % 2 ? -v : v;
        return std::make_shared<MemoryWave>(std::vector<std::vector<float>>{samples}, false);
    };
    s.wave = alternating(0.5f);
    const auto paintOnce = [&] {
        QImage image(lane.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        lane.paint(painter, lane.rect());
        return image;
    };
    const auto waveRows = [](const QImage& image, int x) {
        int rows = 0;
        for (int y = 0; y < image.height(); ++y) rows += image.pixelColor(x, y) == kFlat.dialogueW;
        return rows;
    };
    lane.setSpec(s);
    const int loudRows = waveRows(paintOnce(), 20);
    ASSERT_GT(loudRows, 20);
    s.wave = alternating(0.25f);
    lane.setSpec(s);
    const int quietRows = waveRows(paintOnce(), 20);
    EXPECT_GT(quietRows, 5);
    EXPECT_LT(quietRows, loudRows * 3 / 4);
}

// WCAG contrast ratio of two opaque colours.
double contrastRatio(QColor a, QColor b) {
    const auto lum = [](QColor c) {
        const auto ch = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
    };
    const double x = lum(a), y = lum(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// Every lane's waveform reads against what lies under it, measured on the
// painted pixels, for every role in both styles and both schemes: at least
// 3:1, the floor for graphics that carry meaning.
TEST(LaneView, EveryRoleKeepsItsWaveformReadableInEveryStyleAndScheme) {
    for (const Direction direction : kAllDirections)
        for (const bool dark : {false, true})
            for (const Role role : {Role::Dialogue, Role::Music, Role::Sfx, Role::Unassigned}) {
                const Palette pal = palette(direction, dark);
                const std::string why =
                    rawValue(direction).toStdString() + (dark ? " dark " : " light ") + text(role).toStdString();
                LaneView lane;
                setThemePalette(&lane, pal);
                LaneSpec s = example(250);
                s.role = role;
                s.waveOrigin = s.startSample;
                std::vector<float> samples(48000);
                for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = i % 2 ? -0.3f : 0.3f;
                s.wave = std::make_shared<MemoryWave>(std::vector<std::vector<float>>{samples}, false);
                lane.resize(600, int(s.rowH));
                lane.setSpec(s);
                QImage image(lane.size(), QImage::Format_ARGB32_Premultiplied);
                image.fill(pal.bg);
                QPainter painter(&image);
                lane.paint(painter, lane.rect());
                painter.end();
                // Inside the clip (x 250 to 300): the wave's band in the
                // middle, the body (or the lane's own surface) below it.
                const QColor wave = image.pixelColor(30, int(s.rowH) / 2);
                const QColor under = image.pixelColor(30, int(s.rowH) - 12);
                EXPECT_NE(wave, under) << why;
                EXPECT_GE(contrastRatio(wave, under), 3.0)
                    << why << ": " << wave.name().toStdString() << " on " << under.name().toStdString();
            }
}

TEST(Playhead, ColumnsAtSampleZero) {
    QWidget parent;
    setThemePalette(&parent, kFlat);
    parent.resize(40, 60);
    auto* head = new PlayheadView(&parent);
    head->place(20, 60); // sample 0 lies 20 px into the parent
    QImage image(parent.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    parent.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // Line from x = -1 to 1 around the sample: columns 19 and 20.
    EXPECT_EQ(image.pixelColor(19, 40), kFlat.accent);
    EXPECT_EQ(image.pixelColor(20, 40), kFlat.accent);
    EXPECT_NE(image.pixelColor(18, 40), Qt::white) << "shadow";
    EXPECT_EQ(image.pixelColor(17, 40), Qt::white);
    EXPECT_EQ(image.pixelColor(22, 40), Qt::white);
    // Head from -7 to 7 with its tip on the line's middle: columns 13 to 26 on row 0.
    EXPECT_EQ(image.pixelColor(14, 0), kFlat.accent);
    EXPECT_EQ(image.pixelColor(25, 0), kFlat.accent);
    EXPECT_EQ(image.pixelColor(11, 0), Qt::white);
    EXPECT_EQ(image.pixelColor(28, 0), Qt::white);
    EXPECT_TRUE(head->testAttribute(Qt::WA_TransparentForMouseEvents));
}

} // namespace
} // namespace zuvo::app
