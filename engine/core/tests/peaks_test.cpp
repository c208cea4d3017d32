/*
 * Checks peak tables, lists of (minimum, maximum) pairs per bin, at three levels: minmax and
 * minmax_window over raw channels, render_table over a finished render, and view_peaks, which
 * works from a request and its WAV sources. The first tests choose samples so that a pair reveals
 * its bin's edges or a single rule. The ViewPeaks fixture writes constant sources to a temporary
 * directory, and its tests compare the tables with gains and positions worked out by hand.
 * Failures come back as error codes in the result, so ok() is checked before a table is read.
 */
#include "core/peaks.h"

#include "core/timeline.h"
#include "core/wav.h"
#include "core/tests/render_sources.h"
#include "core/tests/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <random>

namespace zuvo {
namespace {

namespace fs = std::filesystem;
using peaks::Pair;

// The bins a table of n samples in b bins covers, as (first, last) sample.
std::vector<std::pair<int, int>> covered(std::size_t n, std::uint64_t bins) {
    // Channel 0 rises (k + 1), so a bin's maximum names its last sample;
    // channel 1 falls (-(n - k)), so its minimum names its first.
    peaks::Channels ch(2, std::vector<float>(n));
    // Channel 0 stays above 0 and channel 1 below it, because a pair's minimum is at most 0 and
    // its maximum at least 0; a ramp that crossed zero would lose edges to that rule.
    for (std::size_t k = 0; k < n; ++k) {
        ch[0][k] = float(k + 1);
        ch[1][k] = -float(n - k);
    }
    std::vector<std::pair<int, int>> out;
    // Undoes the two ramps. With n = 10, a bin over samples 2 to 4 gives the pair (-8, 5): 10 - 8
    // = 2 is its first sample and 5 - 1 = 4 its last.
    for (const Pair& p : peaks::minmax(ch, bins)) out.emplace_back(int(n) - int(-p[0]), int(p[1]) - 1);
    return out;
}

TEST(PeakBins, Edges) {
    using V = std::vector<std::pair<int, int>>;
    // The edges agree with b * n / bins rounded down: 0, 2, 5, 7, 10 for 10 samples in 4 bins.
    EXPECT_EQ(covered(10, 4), (V{{0, 1}, {2, 4}, {5, 6}, {7, 9}}));
    // With more bins than samples, a bin whose rounded edges coincide still takes one sample, so
    // neighbours repeat it instead of being empty.
    EXPECT_EQ(covered(3, 6), (V{{0, 0}, {0, 0}, {1, 1}, {1, 1}, {2, 2}, {2, 2}}));
    EXPECT_EQ(covered(5, 1), (V{{0, 4}}));
}

TEST(PeakBins, Values) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* why;
        peaks::Channels channels;
        std::uint64_t bins;
        std::vector<Pair> expected;
    };
    // Both ends of a pair start from 0 and all channels go into the same pair. Zero bins, or
    // channels without samples, give an empty table, not a table of zero pairs.
    const Case cases[] = {
        {"positive only: minimum stays 0", {{0.2f, 0.5f, 0.3f}}, 1, {{0.0f, 0.5f}}},
        {"negative only: maximum stays 0", {{-0.2f, -0.5f}}, 1, {{-0.5f, 0.0f}}},
        {"silence", {{0.0f, 0.0f}}, 2, {{0.0f, 0.0f}, {0.0f, 0.0f}}},
        {"hard left: the right side's zeros change nothing", {{0.4f, -0.3f}, {0.0f, 0.0f}}, 1, {{-0.3f, 0.4f}}},
        {"channels pooled", {{0.1f, 0.0f}, {0.0f, -0.9f}}, 1, {{-0.9f, 0.1f}}},
        {"NaN ignored", {{nan, 0.25f, nan}}, 1, {{0.0f, 0.25f}}},
        {"0 bins", {{0.5f}}, 0, {}},
        {"no samples", {{}}, 4, {}},
        {"no channels", {}, 4, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(peaks::minmax(c.channels, c.bins), c.expected) << c.why;
}

// A window equals the table of the whole zero-padded buffer.
TEST(PeakBins, WindowMatchesTheMaterialisedBuffer) {
    // The fixed seed gives the same samples on every run, so a failure can be repeated.
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    struct Case { std::size_t held, length, offset; std::uint64_t bins; };
    // In order: a block inside a longer buffer, a block that fills it, one sample at the last
    // position, more bins than samples with the block ending flush, and nothing held. Each case
    // keeps offset + held within length, or the copy into full would write past its end.
    const Case cases[] = {{100, 1000, 37, 64}, {100, 100, 0, 7}, {1, 50, 49, 50}, {30, 40, 10, 400}, {0, 20, 0, 3}};
    for (const Case& c : cases) {
        peaks::Channels held(2, std::vector<float>(c.held));
        peaks::Channels full(2, std::vector<float>(c.length, 0.0f));
        for (std::size_t ch = 0; ch < 2; ++ch)
            for (std::size_t k = 0; k < c.held; ++k) full[ch][c.offset + k] = held[ch][k] = dist(gen);
        EXPECT_EQ(peaks::minmax_window(held, c.length, c.bins, c.offset), peaks::minmax(full, c.bins))
            << c.held << " at " << c.offset << " of " << c.length;
    }
}

TEST(PeakBins, TableNumbersAreWidenedFloats) {
    // The float nearest -0.1 is converted to double before printing, which brings out the extra
    // digits; rounding to -0.1 would change the text.
    EXPECT_EQ(to_json_compact(peaks::table_json({{-0.1f, 0.0f}, {0.0f, 1.0f}})),
              "[[-0.10000000149011612,0.0],[0.0,1.0]]");
}

TEST(PeakBins, AbsurdBinCountsAreRefused) {
    EXPECT_TRUE(peaks::check_bins(0).ok());
    // The limit is inclusive: kMaxBins itself passes.
    EXPECT_TRUE(peaks::check_bins(peaks::kMaxBins).ok());
    EXPECT_EQ(peaks::check_bins(std::numeric_limits<std::uint64_t>::max()).error().code, ErrorCode::E_SPEC);
}

TEST(PeakBins, RenderTable) {
    RenderOutput out;
    out.report.interval_start = -2;
    out.report.interval_samples = 2;
    out.mix.channels = {{0.5f, -0.25f}, {0.0f, 0.0f}};
    // The stems are given as z, m, a, but the expected tracks come out sorted by id. Track m is
    // silent among the stems and has its sound in muted, and its row must show that muted copy:
    // 0.75, not 0.
    out.stems = {{"z", Audio{{{0.5f, 0.0f}, {0.0f, 0.0f}}, 48000}},
                 {"m", Audio{{{0.0f, 0.0f}, {0.0f, 0.0f}}, 48000}},
                 {"a", Audio{{{0.0f, -0.25f}, {0.0f, 0.0f}}, 48000}}};
    out.muted = {{"m", Audio{{{0.75f, 0.0f}, {0.0f, 0.0f}}, 48000}}};
    // Two samples in two bins leave one sample a bin, so each pair shows a single sample pooled
    // over left and right.
    auto table = peaks::render_table(out, 2);
    ASSERT_TRUE(table.ok());
    EXPECT_EQ(to_json_compact(*table),
              "{\"bins\":2,\"contract\":\"zuvo.contract/0\",\"interval_samples\":2,\"interval_start\":-2,"
              "\"mix\":[[0.0,0.5],[-0.25,0.0]],\"muted\":[\"m\"],\"tracks\":{"
              "\"a\":[[0.0,0.0],[-0.25,0.0]],\"m\":[[0.0,0.75],[0.0,0.0]],\"z\":[[0.0,0.5],[0.0,0.0]]}}");
}

class ViewPeaks : public ::testing::Test {
protected:
    test::TempDir temp;
    // Must stay declared after temp: members are initialised in declaration order, and this one
    // reads temp.
    const fs::path dir = temp.path();

    // A 48 kHz source of constant value per channel.
    std::string source(const std::string& name, std::vector<float> values, std::size_t frames) {
        Audio audio;
        audio.rate = 48000;
        // One channel for each value, holding that value in all its frames.
        for (float v : values) audio.channels.emplace_back(frames, v);
        return test::write_source(dir / name, audio);
    }

    static TrackSpec track(const std::string& id, const std::string& path, std::int64_t start) {
        return test::track_spec(id, path, start);
    }
};

TEST_F(ViewPeaks, PlacesGainsPansAndIgnoresMute) {
    RenderRequest request;
    request.contract = "something else";  // not checked here
    TrackSpec a = track("a", source("a.wav", {0.5f}, 100), 0);
    a.mute = true;      // drawn anyway, at full gain
    a.gain_db = -6.0f;  // 0.5 x 10^(-6/20)
    TrackSpec b = track("b", source("b.wav", {0.25f, -0.5f}, 100), 100);
    b.pan = 1.0f;  // left side silent
    // Listed out of order on purpose; the table is keyed by id. Track a covers positions 0 to 99
    // and b 100 to 199, so the 200 samples make 4 bins of 50: a fills the first two and b the last
    // two.
    request.tracks = {b, a};
    auto table = view_peaks(request, 4, CancelToken{});
    ASSERT_TRUE(table.ok()) << table.error().message;
    // Worked out in float, about 0.2506, because the tables are compared as text and a double
    // result could differ in its last digits.
    const float ga = 0.5f * std::pow(10.0f, -6.0f / 20.0f);
    JsonValue expected = JsonValue::object();
    expected.set("bins", std::uint64_t{4});
    expected.set("contract", "zuvo.contract/0");
    expected.set("interval_samples", std::uint64_t{200});
    expected.set("interval_start", std::int64_t{0});
    expected.set("source_only", true);
    JsonValue tracks = JsonValue::object();
    tracks.set("a", peaks::table_json({{0.0f, ga}, {0.0f, ga}, {0.0f, 0.0f}, {0.0f, 0.0f}}));
    // Full right pan removes the 0.25 on the left and leaves -0.5 on the right at full gain, so
    // the maximum stays 0.
    tracks.set("b", peaks::table_json({{0.0f, 0.0f}, {0.0f, 0.0f}, {-0.5f, 0.0f}, {-0.5f, 0.0f}}));
    expected.set("tracks", tracks);
    EXPECT_EQ(to_json_compact(*table), to_json_compact(expected));
}

TEST_F(ViewPeaks, FadesTrimsAndTheGivenInterval) {
    RenderRequest request;
    TrackSpec t = track("t", source("t.wav", {1.0f}, 1000), -100);
    t.trim_start = 100;  // 900 samples left, placed from -100
    t.fade_in = 400;
    request.tracks = {t};
    // 1000 samples in 10 bins make 100 a bin. The fade's 400 samples cover bins 0 to 3, and the
    // track ends at position 800, just where bin 9 begins.
    request.interval_start = -100;
    request.interval_len = 1000;
    auto table = view_peaks(request, 10, CancelToken{});
    ASSERT_TRUE(table.ok());
    const auto& pairs = table->find("tracks")->find("t")->as_array();
    ASSERT_EQ(pairs.size(), 10u);
    // The fade rises through the first four bins; the last bin is past the end.
    for (std::size_t b = 0; b < 3; ++b)
        EXPECT_LT(pairs[b].as_array()[1].as_double(), pairs[b + 1].as_array()[1].as_double()) << b;
    // Sample 399 of the 400 in the fade is still just below full gain; sample 400, the first of
    // bin 4, reaches it.
    EXPECT_LT(pairs[3].as_array()[1].as_double(), 1.0);
    EXPECT_EQ(pairs[4].as_array()[1].as_double(), 1.0);
    EXPECT_EQ(pairs[9].as_array()[1].as_double(), 0.0);
    EXPECT_EQ(table->find("interval_start")->as_int(), -100);
}

TEST_F(ViewPeaks, Errors) {
    const std::string path = source("s.wav", {0.1f}, 10);
    struct Case { const char* why; std::optional<std::int64_t> start; std::optional<std::uint64_t> len;
                  bool tracks; ErrorCode code; std::string message; };
    const Case cases[] = {
        {"no tracks", std::nullopt, std::nullopt, false, ErrorCode::E_SPEC, "nicio pistă"},
        {"start alone", 0, std::nullopt, true, ErrorCode::E_INTERVAL, "interval_start și interval_len se dau împreună"},
        {"length alone", std::nullopt, 5, true, ErrorCode::E_INTERVAL, "interval_start și interval_len se dau împreună"},
        {"length 0", 0, 0, true, ErrorCode::E_INTERVAL, "interval de lungime 0"},
    };
    for (const Case& c : cases) {
        RenderRequest request;
        // The interval cases carry a valid track, so the missing-track error cannot stand in for
        // the one they expect.
        if (c.tracks) request.tracks = {track("s", path, 0)};
        request.interval_start = c.start;
        request.interval_len = c.len;
        auto table = view_peaks(request, 10, CancelToken{});
        ASSERT_FALSE(table.ok()) << c.why;
        EXPECT_EQ(table.error().code, c.code) << c.why;
        EXPECT_EQ(table.error().message, c.message) << c.why;
    }
    RenderRequest request;
    request.tracks = {track("s", path, 0)};
    CancelToken cancel;
    // Cancelled before the call on an otherwise valid request, so the token alone decides the
    // result.
    cancel.cancel();
    EXPECT_EQ(view_peaks(request, 10, cancel).error().code, ErrorCode::E_CANCELLED);
}

} // namespace
} // namespace zuvo
