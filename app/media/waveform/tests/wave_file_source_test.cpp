// A mapped ZUWV file as the canvas reads it: columns exactly as the samples
// would give them over long and unaligned spans, raw samples in place, and
// a canvas drawn from the file.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cmath>
#include <random>

#include "media/playback/wave_file.h"
#include "media/waveform/tests/pinned_font.h"
#include "media/waveform/wave_canvas.h"
#include "media/waveform/wave_source.h"
#include "zuwv_writer.h"

namespace zuvo::app {
namespace {

// The fixed seed repeats the same samples on each run, so a failing span can be reproduced.
std::vector<float> noise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1, 1);
    std::vector<float> v(n);
    for (auto& x : v) x = d(rng);
    return v;
}

// Two channels with different seeds, so that reading the wrong channel shows up as wrong extremes.
// The length is one more than a multiple of 16, which leaves a single sample in the last 16-sample
// column.
struct Fixture {
    QTemporaryDir dir;
    std::vector<std::vector<float>> data{noise(300'001, 1), noise(300'001, 2)};
    // Writes data as it stands at the call, so a test that alters the samples must do so before
    // opening. A file that cannot be opened gives null, which the tests assert on first.
    std::shared_ptr<const WaveFileSource> open(bool raw) {
        const QString path = dir.filePath(raw ? "raw.zuwv" : "pyr.zuwv");
        EXPECT_TRUE(testing::writeZuwv(path, 4800, data, raw));
        auto file = WaveFile::open(path);
        return file ? std::make_shared<WaveFileSource>(file) : nullptr;
    }
};

TEST(WaveFileSource, ColumnsEqualTheSamplesWithRawData) {
    Fixture f;
    const auto wave = f.open(true);
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->channels(), 2);
    EXPECT_EQ(wave->frames(), 300'001);
    EXPECT_EQ(wave->origin(), 4800);
    ASSERT_TRUE(wave->raw(1));
    EXPECT_EQ(wave->raw(1)[77], f.data[1][77]);
    // Spans either side of 512 samples, unaligned, and long ones.
    const std::pair<std::int64_t, std::int64_t> spans[] = {{3, 514},     {3, 515},  {16, 528},          {1000, 1001},
                                                           {7, 250'007}, {-50, 40}, {299'990, 400'000}, {0, 300'001}};
    // Minimum and maximum pick existing samples and compute nothing new, so the floats are
    // compared for equality without a tolerance.
    for (const auto& [a, b] : spans) {
        for (int ch = 0; ch < 2; ++ch) {
            const auto c = wave->column(ch, a, b);
            ASSERT_TRUE(c) << a << ".." << b;
            const auto& s = f.data[std::size_t(ch)];
            // The expected range is clipped to the file: -50 to 40 becomes samples 0 to 39, and
            // 299990 to 400000 the last 11.
            const auto first = s.begin() + std::max<std::int64_t>(a, 0);
            const auto last = s.begin() + std::min<std::int64_t>(b, std::int64_t(s.size()));
            EXPECT_EQ(c->lo, *std::min_element(first, last)) << a << ".." << b;
            EXPECT_EQ(c->hi, *std::max_element(first, last)) << a << ".." << b;
            EXPECT_TRUE(c->exact);
        }
    }
    // The last frame is 300000, so a span starting at 300001 holds nothing, just like one whose
    // ends are equal.
    EXPECT_FALSE(wave->column(0, 300'001, 300'100));
    EXPECT_FALSE(wave->column(0, 10, 10));
    EXPECT_FALSE(wave->column(2, 0, 10)) << "no such channel";
}

// Columns read only the levels and samples that can change them: spans of
// every length and alignment, over noise with lone spikes that the coarse
// columns around a span's ends carry but the span may or may not reach.
TEST(WaveFileSource, RandomSpansEqualTheSamples) {
    Fixture f;
    std::mt19937 rng(7);
    // Spikes of 4 or -4 stand 1 to 3000 samples apart, far outside the noise between -1 and 1. A
    // column that takes in one sample too many or too few next to a spike therefore gets a visibly
    // different extreme.
    for (auto& channel : f.data)
        for (std::size_t i = 0; i < channel.size(); i += 1 + rng() % 3000) channel[i] = (rng() % 2 ? 4.0f : -4.0f);
    const auto wave = f.open(true);
    ASSERT_TRUE(wave);
    // Starts reach 100 frames past either end, so some spans are clipped and some miss the file
    // altogether.
    std::uniform_int_distribution<std::int64_t> at(-100, 300'100);
    for (int i = 0; i < 4000; ++i) {
        const std::int64_t a = at(rng);
        // Picks a power of two from 1 to 262144 as the upper bound, and b then lies 1 to that many
        // frames after a. Drawing the exponent rather than the length keeps short spans as
        // frequent as long ones.
        const std::int64_t length = std::int64_t(1) << (rng() % 19);
        const std::int64_t b = a + 1 + std::int64_t(rng() % std::uint64_t(length));
        const int ch = int(rng() % 2);
        const auto& s = f.data[std::size_t(ch)];
        const std::int64_t from = std::max<std::int64_t>(a, 0);
        const std::int64_t to = std::min<std::int64_t>(b, std::int64_t(s.size()));
        const auto c = wave->column(ch, a, b);
        // A value is due exactly when something is left after clipping: a span from -80 to -20
        // must give none.
        ASSERT_EQ(c.has_value(), from < to) << a << ".." << b;
        if (!c) continue;
        ASSERT_EQ(c->lo, *std::min_element(s.begin() + from, s.begin() + to)) << a << ".." << b;
        ASSERT_EQ(c->hi, *std::max_element(s.begin() + from, s.begin() + to)) << a << ".." << b;
    }
}

TEST(WaveFileSource, WithoutRawDataWholeColumnsCount) {
    Fixture f;
    const auto wave = f.open(false);
    ASSERT_TRUE(wave);
    EXPECT_FALSE(wave->raw(0));
    // 10 samples inside one 16-sample column give that column's extremes.
    const auto c = wave->column(0, 18, 28);
    ASSERT_TRUE(c);
    const auto& s = f.data[0];
    // The span 18 to 28 lies in the column of samples 16 to 31, so the expected extremes come from
    // all 16, including those outside the span.
    EXPECT_EQ(c->lo, *std::min_element(s.begin() + 16, s.begin() + 32));
    EXPECT_EQ(c->hi, *std::max_element(s.begin() + 16, s.begin() + 32));
    // Tells the caller that the extremes may belong to samples it did not ask for.
    EXPECT_FALSE(c->exact);
}

// A single missing byte at the end is enough for open() to return null.
TEST(WaveFileSource, ABodyThatDoesNotFitIsRefused) {
    Fixture f;
    const QString path = f.dir.filePath("short.zuwv");
    ASSERT_TRUE(testing::writeZuwv(path, 0, f.data, true));
    QFile file(path);
    ASSERT_TRUE(file.resize(file.size() - 1));
    EXPECT_FALSE(WaveFile::open(path));
}

TEST(WaveFileSource, CanvasFromAFileDrawsBarsAtTheSampleExtremes) {
    QTemporaryDir dir;
    // ±0.5 alternating: every column spans both, the bar covers rows 26..73.
    std::vector<float> s(96000);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = i % 2 ? -0.5f : 0.5f;
    ASSERT_TRUE(testing::writeZuwv(dir.filePath("a.zuwv"), 0, {s}, true));
    const auto file = WaveFile::open(dir.filePath("a.zuwv"));
    ASSERT_TRUE(file);
    const auto wave = std::make_shared<WaveFileSource>(file);
    WaveCanvasSpec spec;
    // The spec holds a plain pointer, so the shared source has to stay alive until painting is
    // done.
    spec.wave = wave.get();
    spec.pps = 100;
    spec.visW = 300;
    spec.color = QColor(10, 200, 90);
    QImage image(300, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image's pixels are read.
        QPainter painter(&image);
        paintWave(painter, image.size(), spec, palette(Direction::console, true));
    }
    // At 100 px/s each column spans 480 samples, so the 96000 samples fill columns 0 to 199; 199
    // is the last with a bar.
    for (int x : {0, 100, 199}) {
        EXPECT_EQ(image.pixelColor(x, 26), spec.color) << x;
        EXPECT_EQ(image.pixelColor(x, 73), spec.color) << x;
        EXPECT_EQ(qAlpha(image.pixel(x, 25)), 0) << x;
    }
    EXPECT_EQ(qAlpha(image.pixel(250, 30)), 0) << "past the file's end";
}

} // namespace
} // namespace zuvo::app
