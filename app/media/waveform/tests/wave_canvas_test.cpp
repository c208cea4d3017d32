// The waveform canvas drawn into images: bars at exact rows, clip marks,
// the regime thresholds, labels and the muted colour.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <functional>
#include <memory>

#include "media/waveform/tests/pinned_font.h"
#include "media/waveform/wave_canvas.h"
#include "memory_wave.h"
#include "shell/theme/surface.h"

namespace zuvo::app {
namespace {

const Palette kPal = palette(Direction::console, true);
const QColor kWave(0x20, 0xC0, 0x60);

QImage draw(const WaveCanvasSpec& spec, int w = 200, int h = 100) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintWave(painter, image.size(), spec, kPal);
    return image;
}

WaveCanvasSpec specFor(const WaveSource& wave, double pps) {
    WaveCanvasSpec spec;
    spec.wave = &wave;
    spec.pps = pps;
    spec.visW = 200;
    spec.color = kWave;
    spec.labels = {"L", "R"};
    return spec;
}

std::vector<float> constant(std::size_t n, float v) { return std::vector<float>(n, v); }

bool isColour(const QImage& image, int x, int y, const QColor& c) { return image.pixelColor(x, y) == c; }
int alphaAt(const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)); }
bool rowEmpty(const QImage& image, int y, int x0 = 0, int x1 = -1) {
    if (x1 < 0) x1 = image.width();
    for (int x = x0; x < x1; ++x)
        if (alphaAt(image, x, y) != 0) return false;
    return true;
}

TEST(WaveCanvas, BarsSitAtExactRowsOfTheBand) {
    // Alternating ±0.5: every column spans both; mono band of 100 rows has
    // centre 50 and half height 48, so the bar covers rows 26 to 73.
    std::vector<float> s(48000);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = i % 2 ? -0.5f : 0.5f;
    const MemoryWave wave({s}, false);
    const QImage image = draw(specFor(wave, 100));
    for (int x : {0, 57, 99}) {
        EXPECT_TRUE(isColour(image, x, 26, kWave)) << x;
        EXPECT_TRUE(isColour(image, x, 73, kWave)) << x;
        EXPECT_EQ(alphaAt(image, x, 25), 0) << x;
        EXPECT_EQ(alphaAt(image, x, 74), 0) << x;
    }
    // 48000 samples at 100 px/s end at x = 100: nothing after.
    EXPECT_TRUE(rowEmpty(image, 30, 100));
}

TEST(WaveCanvas, ClippingAndClipMarks) {
    struct Case {
        const char* name;
        float sample;
        double level;
        double vzoom;
        int top;   // first row of the bar
        bool mark; // rows 1 and 2 in the warning colour
    };
    const Case cases[] = {
        {"1.2 clamps to the band and marks", 1.2f, 1, 1, 2, true},
        {"0.5 at zoom 4 reaches the edge unmarked", 0.5f, 1, 4, 2, false},
        {"0.6 at level 2 marks", 0.6f, 2, 1, 2, true},
        {"0.5 plain", 0.5f, 1, 1, 26, false},
    };
    for (const auto& c : cases) {
        std::vector<float> s(4800);
        for (std::size_t i = 0; i < s.size(); ++i) s[i] = i % 2 ? -c.sample : c.sample;
        const MemoryWave wave({s}, false);
        auto spec = specFor(wave, 1000);
        spec.level = c.level;
        spec.vzoom = c.vzoom;
        const QImage image = draw(spec);
        EXPECT_EQ(alphaAt(image, 5, c.top - 1) != 0, c.mark) << c.name;
        if (c.mark) {
            EXPECT_TRUE(isColour(image, 5, 1, kPal.warn)) << c.name;
            EXPECT_TRUE(isColour(image, 5, 2, kPal.warn)) << c.name;
            EXPECT_EQ(alphaAt(image, 5, 0), 0) << c.name;
        } else {
            EXPECT_TRUE(isColour(image, 5, c.top, kWave)) << c.name;
        }
        EXPECT_TRUE(isColour(image, 5, c.top + 1, kWave)) << c.name;
    }
}

TEST(WaveCanvas, SilenceDrawsOneRowAtTheCentre) {
    const MemoryWave wave({constant(4800, 0)}, false);
    const QImage image = draw(specFor(wave, 1000));
    EXPECT_TRUE(isColour(image, 3, 50, kWave));
    EXPECT_TRUE(rowEmpty(image, 45));
    EXPECT_TRUE(rowEmpty(image, 55));
}

TEST(WaveCanvas, RegimeThresholds) {
    // A constant 0.5 puts the value on row 26: bars fill that row alone, the
    // sample line (1 wide, antialiased) covers half of rows 25 and 26, and
    // the dots (3 across) reach into row 24.
    const MemoryWave wave({constant(200, 0.5f)}, true);
    const QImage bars = draw(specFor(wave, 48000));
    EXPECT_TRUE(isColour(bars, 10, 26, kWave));
    EXPECT_TRUE(rowEmpty(bars, 25));
    const QImage line = draw(specFor(wave, 48001));
    EXPECT_FALSE(rowEmpty(line, 25, 1, 190));
    EXPECT_TRUE(rowEmpty(line, 24));
    EXPECT_TRUE(rowEmpty(draw(specFor(wave, 143999)), 24));
    EXPECT_FALSE(rowEmpty(draw(specFor(wave, 144000)), 24));
    EXPECT_FALSE(rowEmpty(draw(specFor(wave, 192000)), 24));
    // Without raw samples the bars stay at every zoom: at 4 px a sample,
    // column 8 is the one that holds frame 2.
    const MemoryWave noRaw({constant(200, 0.5f)}, false);
    const QImage high = draw(specFor(noRaw, 192000));
    EXPECT_TRUE(rowEmpty(high, 25));
    EXPECT_TRUE(isColour(high, 8, 26, kWave));
}

TEST(WaveCanvas, SampleLineLeavesItsBandAndStopsAtTheEnd) {
    const MemoryWave wave({constant(100, 1.5f), constant(100, 0.f)}, true);
    auto spec = specFor(wave, 96000); // 2 px per sample; bands of 50
    const QImage image = draw(spec);
    // Band 0: centre 25, half 23: 1.5 draws at y = -9.5, above the image.
    EXPECT_TRUE(rowEmpty(image, 2, 20, 150)) << "the line is not clamped into the band";
    // A window after the last frame draws the centre lines only.
    spec.visX = 400;
    const QImage after = draw(spec);
    EXPECT_TRUE(rowEmpty(after, 75 - 5));
    EXPECT_FALSE(rowEmpty(after, 25));
}

TEST(WaveCanvas, LabelsAndSeparatorOnlyForStereo) {
    auto labelPixels = [](const QImage& image) {
        int n = 0;
        for (int y = 1; y < 13; ++y)
            for (int x = 3; x < 14; ++x) n += alphaAt(image, x, y) != 0;
        return n;
    };
    const MemoryWave mono({constant(480, 0)}, false);
    const MemoryWave stereo({constant(480, 0), constant(480, 0)}, false);
    const MemoryWave three({constant(480, 0), constant(480, 0), constant(480, 0)}, false);
    const QImage s = draw(specFor(stereo, 100));
    EXPECT_GT(labelPixels(s), 5);
    // Label "R" of the lower band starts at y = 50 + 7.
    int lower = 0;
    for (int y = 51; y < 63; ++y)
        for (int x = 3; x < 14; ++x) lower += alphaAt(s, x, y) != 0;
    EXPECT_GT(lower, 5);
    EXPECT_TRUE(isColour(s, 150, 50, kPal.line)) << "separator across the full width";
    EXPECT_EQ(labelPixels(draw(specFor(mono, 100))), 0);
    EXPECT_EQ(labelPixels(draw(specFor(three, 100))), 0);
    auto oneLabel = specFor(stereo, 100);
    oneLabel.labels = {"L"};
    EXPECT_EQ(labelPixels(draw(oneLabel)), 0) << "fewer than two labels draw none";
}

TEST(WaveCanvas, MutedUsesTheDimColourAt55Percent) {
    const MemoryWave wave({constant(4800, 0.5f)}, false);
    auto spec = specFor(wave, 1000);
    spec.muted = true;
    const QColor c = draw(spec).pixelColor(5, 26);
    EXPECT_NEAR(c.alpha(), 0.55 * 255, 1);
    EXPECT_NEAR(c.red(), kPal.dim.red(), 2);
    EXPECT_NEAR(c.green(), kPal.dim.green(), 2);
}

// Columns given by a function, to feed the canvas values the engine can
// give for NaN audio.
class ColumnWave : public WaveSource {
public:
    explicit ColumnWave(std::function<std::optional<WaveColumn>(std::int64_t)> f) : f_(std::move(f)) {}
    int channels() const override { return 1; }
    std::int64_t frames() const override { return 48000; }
    std::optional<WaveColumn> column(int, std::int64_t from, std::int64_t) const override { return f_(from); }
    const float* raw(int) const override { return nullptr; }

private:
    std::function<std::optional<WaveColumn>(std::int64_t)> f_;
};

TEST(WaveCanvas, ColumnsThatAreNotFiniteAreSkipped) {
    const float inf = INFINITY;
    const ColumnWave wave([inf](std::int64_t from) -> std::optional<WaveColumn> {
        switch (from / 480) {
        case 0:
            return WaveColumn{inf, -inf, true}; // all-NaN audio
        case 1:
            return WaveColumn{NAN, 0.5f, true};
        case 2:
            return WaveColumn{0.5f, -0.5f, true};
        case 3:
            return WaveColumn{-inf, 0.5f, true};
        default:
            return WaveColumn{-0.5f, 0.5f, true};
        }
    });
    const QImage image = draw(specFor(wave, 100));
    for (int x = 0; x < 4; ++x) EXPECT_TRUE(rowEmpty(image, 30, x, x + 1)) << x;
    EXPECT_TRUE(isColour(image, 4, 30, kWave));
}

TEST(WaveCanvas, NanSampleBreaksTheLine) {
    std::vector<float> s = constant(100, 0.5f);
    s[50] = NAN;
    const MemoryWave wave({s}, true);
    // 4 px per sample from x = -150: frames 49, 50 and 51 lie at x = 46, 50 and 54.
    const QImage wide = draw(
        [&] {
            auto spec = specFor(wave, 192000);
            spec.visX = 150;
            return spec;
        }(),
        100, 100);
    EXPECT_TRUE(rowEmpty(wide, 26, 48, 52)) << "no line through the NaN";
    EXPECT_FALSE(rowEmpty(wide, 26, 30, 40));
}

TEST(WaveCanvas, ColumnSpansFollowTheScroll) {
    const MemoryWave wave({constant(10, 0)}, false);
    WaveCanvasSpec spec = specFor(wave, 100);
    spec.origin = 96000;
    spec.visX = 250;
    // s = 480, d = -96000: column 0 covers frames ceil(480 × 250 - 96000) = 24000 on.
    const auto span = WaveGeometry::column(spec, 0, 1'000'000);
    EXPECT_EQ(span.from, 24000);
    EXPECT_EQ(span.to, 24480);
    EXPECT_DOUBLE_EQ(WaveGeometry::frameX(spec, 24000), 0);
    EXPECT_DOUBLE_EQ(WaveGeometry::frameX(spec, 0), -50);
    // A window far past the end stays within the clamp.
    spec.visX = 1e15;
    EXPECT_EQ(WaveGeometry::column(spec, 0, 10).from, 11);
}

// Counts the columns asked of the wave it wraps.
class CountingWave : public WaveSource {
public:
    explicit CountingWave(const WaveSource& wave) : wave_(wave) {}
    int channels() const override { return wave_.channels(); }
    std::int64_t frames() const override { return wave_.frames(); }
    std::optional<WaveColumn> column(int ch, std::int64_t from, std::int64_t to) const override {
        ++calls;
        return wave_.column(ch, from, to);
    }
    const float* raw(int ch) const override { return wave_.raw(ch); }
    mutable int calls = 0;

private:
    const WaveSource& wave_;
};

TEST(WaveCanvas, CachedColumnsAreReadOncePerZoomAndDrawTheSame) {
    std::vector<float> s(96000);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = float(0.9 * std::sin(double(i) * 0.001) * std::sin(i * 0.37));
    const MemoryWave memory({s, constant(s.size(), -0.3f)}, true);
    const CountingWave wave(memory);
    WaveColumnCache cache;
    for (double pps : {100.0, 240.0, 100.0}) {
        WaveCanvasSpec spec = specFor(wave, pps);
        const QImage plain = draw(spec);
        spec.cache = &cache;
        const QImage first = draw(spec);
        const int calls = wave.calls;
        const QImage again = draw(spec);
        EXPECT_EQ(wave.calls, calls) << pps << ": a repaint at the same zoom reads nothing";
        EXPECT_EQ(first, plain) << pps;
        EXPECT_EQ(again, plain) << pps;
        spec.visX = 37; // scrolled: the shared columns come from the cache, the new ones from the wave
        spec.cache = nullptr;
        const QImage scrolledPlain = draw(spec);
        spec.cache = &cache;
        const int before = wave.calls;
        EXPECT_EQ(draw(spec), scrolledPlain) << pps;
        EXPECT_EQ(wave.calls - before, 2 * 37) << pps << ": only the newly exposed columns are read";
    }
    // Scrolled by a fraction of a pixel, every column covers other frames.
    WaveCanvasSpec spec = specFor(wave, 100);
    spec.cache = &cache;
    spec.visX = 37.5;
    const int before = wave.calls;
    const QImage shifted = draw(spec);
    EXPECT_EQ(wave.calls - before, 2 * 200);
    spec.cache = nullptr;
    EXPECT_EQ(shifted, draw(spec));
}

TEST(WaveCanvas, AReplacedWaveformIsDrawnAfresh) {
    WaveCanvas canvas;
    setThemePalette(&canvas, kPal);
    canvas.resize(200, 100);
    const auto render = [&] {
        QImage image(canvas.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        canvas.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    auto loud = std::make_unique<MemoryWave>(std::vector<std::vector<float>>{constant(48000, 0.5f)}, false);
    canvas.setSpec(specFor(*loud, 100));
    EXPECT_TRUE(isColour(render(), 10, 26, kWave));
    // The same size in the same place: nothing may come from the old columns.
    loud.reset();
    const MemoryWave quiet({constant(48000, 0.25f)}, false);
    canvas.setSpec(specFor(quiet, 100));
    const QImage image = render();
    EXPECT_EQ(alphaAt(image, 10, 26), 0);
    EXPECT_TRUE(isColour(image, 10, 38, kWave));
}

TEST(WaveCanvas, WidgetGrabIsAnArtefact) {
    std::vector<float> l(96000), r(96000);
    for (std::size_t i = 0; i < l.size(); ++i) {
        const double t = double(i) / 48000;
        l[i] = float(0.8 * std::sin(6.28318 * 3 * t) * std::exp(-t));
        r[i] = float(1.2 * std::sin(6.28318 * 5 * t));
    }
    const MemoryWave wave({l, r}, true);
    WaveCanvas canvas;
    setThemePalette(&canvas, kPal);
    canvas.resize(400, 120);
    canvas.setSpec(specFor(wave, 200));
    QImage image(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(kPal.bg);
    canvas.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_TRUE(isColour(image, 0, 60, kPal.line));
    QDir().mkpath(ZUVO_WAVEFORM_ARTEFACTS);
    EXPECT_TRUE(image.save(QStringLiteral(ZUVO_WAVEFORM_ARTEFACTS "/wave_canvas.png")));
}

} // namespace
} // namespace zuvo::app
