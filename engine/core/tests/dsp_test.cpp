/*
 * Checks the peak limiter and the conversion of its look-ahead from milliseconds to samples. The
 * tests derive one level per sample from the channels and pass both to limit_peaks_rec, which
 * scales the channels in place with a shared gain and writes that gain to a record. The record is
 * then compared with the expected ramp before a peak and recovery after it. Levels must be taken
 * before the call, because the channels are overwritten.
 */
#include "core/dsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace zuvo::dsp {
namespace {

using Channels = std::vector<std::vector<float>>;

// The largest magnitude across channels at each sample. Needs at least one channel, since front()
// on an empty list is undefined, and none longer than the first.
std::vector<double> abs_levels(const Channels& ch) {
    std::vector<double> out(ch.front().size(), 0.0);
    for (const auto& c : ch)
        for (std::size_t k = 0; k < c.size(); ++k) out[k] = std::max(out[k], std::abs(static_cast<double>(c[k])));
    return out;
}

// 48000 * 1.5 / 1000 gives 72 samples. The result has a floor of one, which also catches negative
// times.
TEST(LookaheadSamples, RoundsHalvesAwayAndKeepsOneSample) {
    const struct {
        double rate, ms;
        std::size_t want;
        const char* why;
    } cases[] = {
        {48000, 1.5, 72, "the master limiter's 1.5 ms"},
        {48000, 0.001, 1, "0.048 samples rounds to 0, kept at 1"},
        {48000, -3.0, 1, "negative times act as one sample"},
        {1000, 2.5, 3, "2.5 samples rounds away from zero"},
        {1000, 2.4, 2, "2.4 samples rounds down"},
    };
    for (const auto& c : cases) EXPECT_EQ(lookahead_samples(c.rate, c.ms), c.want) << c.why;
}

TEST(LimitPeaks, LoneFullScaleSampleRampsDownOverTheLookahead) {
    const std::size_t p = 1000;
    Channels ch{std::vector<float>(20000, 0.0f), std::vector<float>(20000, 0.0f)};
    ch[0][p] = 1.0f;
    const double ceiling = std::pow(10.0, -1.0 / 20.0);
    // The old content must be replaced, not appended to, as the size check below shows.
    std::vector<float> record{5.0f};
    const auto res = limit_peaks_rec(ch, abs_levels(ch), &record, 48000, ceiling, 1.5, 80);

    ASSERT_EQ(res.lookahead_samples, 72u);
    ASSERT_EQ(record.size(), 20000u);
    EXPECT_NEAR(res.min_gain, ceiling, 1e-12);
    // The ramp starts after this sample: 928 still has full gain, 929 is the first step, and 1000
    // reaches the ceiling of about 0.891.
    EXPECT_EQ(record[p - 72], 1.0f);
    // A straight line: every step before the peak is (1 - c) / 72.
    for (std::size_t k = p - 71; k <= p; ++k)
        EXPECT_NEAR(record[k], 1.0 - (1.0 - ceiling) * (k - (p - 72)) / 72.0, 1e-6) << k;
    EXPECT_LE(std::abs(ch[0][p]), ceiling * (1 + 1e-7));
    // After the peak the gain recovers with the 80 ms one-pole release.
    const double alpha = std::exp(-1.0 / 3840.0);
    double g = ceiling;
    for (std::size_t k = p + 1; k < p + 2000; ++k) {
        // Closes the same fraction of the remaining distance to 1 at each sample; 80 ms are 3840
        // samples at 48 kHz.
        g = g + (1 - alpha) * (1 - g);
        ASSERT_NEAR(record[k], g, 1e-6) << k;
    }
}

TEST(LimitPeaks, GainNeverExceedsWhatTheLevelNeeds) {
    std::mt19937 gen(7);
    std::normal_distribution<float> dist(0.0f, 0.4f);
    Channels ch(2, std::vector<float>(12345));
    for (auto& c : ch)
        for (auto& x : c) x = dist(gen);
    const auto levels = abs_levels(ch);
    const double ceiling = 0.5;
    std::vector<float> record;
    limit_peaks_rec(ch, levels, &record, 48000, ceiling, 1.5, 60);
    for (std::size_t k = 0; k < levels.size(); ++k) {
        // A level of 0.8 under a ceiling of 0.5 needs a gain of 0.625 or less.
        const double need = levels[k] > ceiling ? ceiling / levels[k] : 1.0;
        ASSERT_LE(record[k], need * (1 + 1e-6)) << k;
        ASSERT_LE(std::abs(ch[0][k]), ceiling * (1 + 1e-6)) << k;
        ASSERT_LE(std::abs(ch[1][k]), ceiling * (1 + 1e-6)) << k;
    }
}

// There is no room for a ramp before sample 0, so the gain starts at the needed 0.5 instead of
// falling from 1.
TEST(LimitPeaks, FirstSampleActsAsIfPrecededByItsOwnNeed) {
    Channels ch{std::vector<float>(500, 0.1f)};
    ch[0][0] = 1.0f;
    std::vector<float> record;
    limit_peaks_rec(ch, abs_levels(ch), &record, 48000, 0.5, 1.5, 80);
    EXPECT_NEAR(record[0], 0.5, 1e-7);
    EXPECT_NEAR(ch[0][0], 0.5f, 1e-7);
}

TEST(LimitPeaks, ReleaseBelowATenthOfAMillisecondActsAsATenth) {
    auto run = [](double release_ms) {
        Channels ch{std::vector<float>(3000, 0.2f)};
        ch[0][100] = 1.0f;
        ch[0][400] = 0.9f;
        std::vector<float> record;
        limit_peaks_rec(ch, abs_levels(ch), &record, 48000, 0.5, 1.5, release_ms);
        return record;
    };
    EXPECT_EQ(run(0.001), run(0.1));
    // Shows that the release does change this signal's record, so the equality above is not true
    // by accident.
    EXPECT_NE(run(0.2), run(0.1));
}

TEST(LimitPeaks, UnderTheCeilingOrEmptyNothingChanges) {
    Channels ch{{0.1f, -0.3f, 0.2f}, {0.0f, 0.25f, -0.1f}};
    const Channels before = ch;
    std::vector<float> record;
    const auto res = limit_peaks_rec(ch, abs_levels(ch), &record, 48000, 0.9, 1.5, 80);
    EXPECT_EQ(ch, before);
    EXPECT_EQ(res.min_gain, 1.0);
    EXPECT_EQ(record, std::vector<float>(3, 1.0f));

    Channels none;
    // Leftover values must be cleared even when there are no samples.
    record = {1.0f, 2.0f};
    const auto empty = limit_peaks_rec(none, {}, &record, 48000, 0.5, 1.5, 80);
    EXPECT_EQ(empty.lookahead_samples, 72u);
    EXPECT_EQ(empty.min_gain, 1.0);
    EXPECT_TRUE(record.empty());
}

} // namespace
} // namespace zuvo::dsp
