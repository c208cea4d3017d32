/*
 * Tests the compressor and the limiter on signals whose result can be worked out by hand: constant
 * levels, one step and one peak. The static curve is checked on its own first, then compress_gr
 * must settle on the same values over time. Both processors overwrite the channels and report the
 * largest reduction as positive dB, so the tests keep the input level and recover the gain from
 * output divided by input.
 */
#include "core/dynamics.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zuvo::dsp {
namespace {

constexpr double kRate = 48000.0;

using Channels = std::vector<std::vector<float>>;

// Gain in dB that turned a DC input `level` into each output sample.
std::vector<double> gains_db(const std::vector<float>& out, float level) {
    std::vector<double> g(out.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        g[i] = 20.0 * std::log10(static_cast<double>(out[i]) / level);
    return g;
}

float db_to_amplitude(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

TEST(CompressorCurve, StaticOutputLevels) {
    struct Case { double level, threshold, ratio, knee, out; const char* why; };
    // A 6 dB knee around -20 reaches from -23 to -17. At -18 the level is 2 dB over, so the
    // reduction is 0.5 * (2 + 3)^2 / 12, about 1.04 dB.
    const Case cases[] = {
        {-30, -20, 2, 0, -30, "below the threshold nothing changes"},
        {-10, -20, 2, 0, -15, "10 dB over at 2:1 comes out 5 dB over"},
        {0, -20, 4, 0, -15, "20 dB over at 4:1 comes out 5 dB over"},
        {-20, -20, 2, 6, -20.375, "at the threshold a 6 dB knee takes (1/R-1)W/8"},
        {-23, -20, 2, 6, -23, "the knee's lower edge: no reduction yet"},
        {-17, -20, 2, 6, -18.5, "the knee's upper edge meets the hard curve"},
        {-18, -20, 2, 6, -18 - 0.5 * 25.0 / 12.0, "inside the knee: quadratic (d + W/2)^2 / 2W"},
        {-10, -20, 1, 6, -10, "ratio 1 never compresses"},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(compressor_output_db(c.level, c.threshold, c.ratio, c.knee), c.out, 1e-12) << c.why;
}

// Silence has no finite level in dB, yet the result must be exactly 0 and the samples unchanged.
// No channels and one channel without samples are separate cases.
TEST(Compressor, SilenceAndEmptyChannelsGiveNoReduction) {
    Channels silence(2, std::vector<float>(4800, 0.0f));
    EXPECT_EQ(compress_gr(silence, {-20, 4, 1, 50, 0}, kRate), 0.0);
    EXPECT_EQ(silence, Channels(2, std::vector<float>(4800, 0.0f)));
    Channels none;
    EXPECT_EQ(compress_gr(none, {-20, 4, 1, 50, 0}, kRate), 0.0);
    Channels empty(1);
    EXPECT_EQ(compress_gr(empty, {-20, 4, 1, 50, 0}, kRate), 0.0);
}

TEST(Compressor, SettlesOnTheStaticCurve) {
    struct Case { double over_db, ratio, knee, reduction; const char* why; };
    const Case cases[] = {
        {10, 2, 0, 5.0, "10 dB over at 2:1"},
        {0, 2, 6, 0.375, "at the threshold inside a 6 dB knee"},
        {10, 0.5, 0, 0.0, "a ratio under 1 counts as 1"},
        {10, std::nan(""), 0, 0.0, "a ratio that is not a number counts as 1"},
    };
    for (const Case& c : cases) {
        const float level = db_to_amplitude(-20.0 + c.over_db);
        // One second is 200 times the 5 ms attack, so the gain has settled by the last sample.
        Channels ch(2, std::vector<float>(48000, level));
        const CompressorSpec spec{-20.0f, static_cast<float>(c.ratio), 5.0f, 50.0f, static_cast<float>(c.knee)};
        const double most = compress_gr(ch, spec, kRate);
        // The largest reduction equals the settled one, which also rules out an overshoot on the
        // way.
        EXPECT_NEAR(most, c.reduction, 1e-4) << c.why;
        EXPECT_NEAR(-gains_db(ch[1], level).back(), c.reduction, 1e-4) << c.why;
        EXPECT_EQ(ch[0], ch[1]) << "linked: one gain for both channels";
    }
}

// After a step the detector settles within about 5 of its 10 ms time
// constants; from then on the gain's distance to its target shrinks by the
// attack or release pole alone.
TEST(Compressor, AttackAndReleaseFollowTheirTimeConstantsOnSteps) {
    const double attack_ms = 200.0, release_ms = 300.0;
    // The loud part is 20 dB over the threshold. The quiet part lies 40 dB under it, so the
    // release heads for a gain of 0 dB.
    const float loud = db_to_amplitude(0.0), quiet = db_to_amplitude(-60.0);
    // The loud part lasts two seconds, ten attack time constants, so the reduction is practically
    // complete when the release begins.
    const std::size_t step = 96000, n = 192000;
    std::vector<float> in(n, loud);
    std::fill(in.begin() + step, in.end(), quiet);
    Channels ch{in};
    const double most = compress_gr(ch, {-20.0f, 4.0f, static_cast<float>(attack_ms),
                                         static_cast<float>(release_ms), 0.0f}, kRate);

    std::vector<double> g(n);
    for (std::size_t i = 0; i < n; ++i)
        g[i] = 20.0 * std::log10(static_cast<double>(ch[0][i]) / in[i]);
    const double target = -15.0; // 20 dB over at 4:1
    EXPECT_NEAR(most, 15.0, 0.01);

    const std::size_t t0 = 4800, t1 = 4800 + 9600; // 100 ms to 300 ms after the start
    // Dividing two distances to the target cancels whatever happened before t0. Over 200 ms with a
    // 200 ms attack the ratio is exp(-1), about 0.368.
    const double attack_ratio = (g[t1] - target) / (g[t0] - target);
    EXPECT_NEAR(attack_ratio, std::exp(-0.2 / (attack_ms * 0.001)), 2e-3);
    EXPECT_LT(g[2400], -1.0) << "reduction builds up within 50 ms";
    EXPECT_GT(g[2400], -10.0) << "but not at once with a 200 ms attack";

    const std::size_t r0 = step + 4800, r1 = step + 4800 + 14400; // 100 ms to 400 ms after the drop
    // The target is 0 dB here, so the gain itself is the distance. 300 ms at a 300 ms release
    // again give exp(-1).
    const double release_ratio = g[r1] / g[r0];
    EXPECT_NEAR(release_ratio, std::exp(-0.3 / (release_ms * 0.001)), 2e-3);
    EXPECT_LT(g[r1], 0.0) << "still recovering";
}

TEST(Limiter, SinglePeakIsHeldUnderTheCeiling) {
    const std::size_t n = 48000, at = 2400;
    Channels ch(2, std::vector<float>(n, 0.1f));
    // The peak is negative and in the second channel, while the ramp is checked in the first. That
    // covers both the use of magnitudes and the shared gain.
    ch[1][at] = -1.0f;
    const LimitGr result = limit_gr(ch, kRate, -1.0, 1.5, 60.0);
    EXPECT_EQ(result.lookahead_samples, 72u);
    // The peak is at 0 dB and the ceiling at -1, so 1 dB must go.
    EXPECT_NEAR(result.max_reduction_db, 1.0, 1e-6);
    const float ceiling = db_to_amplitude(-1.0);
    for (const auto& c : ch)
        for (float x : c)
            EXPECT_LE(std::abs(x), ceiling * 1.000001f);
    EXPECT_FLOAT_EQ(ch[0][at - 72], 0.1f) << "untouched before the look-ahead";
    EXPECT_LT(ch[0][at - 71], 0.1f) << "the gain starts to fall 71 samples before the peak";
    EXPECT_LT(ch[0][at + 100], 0.1f) << "and recovers with the release";
    // The last sample is about 950 ms after the peak, nearly 16 release constants of 60 ms, so the
    // gain is back to almost 1.
    EXPECT_NEAR(ch[0][n - 1], 0.1f, 1e-3f);
}

TEST(Limiter, NothingToReduceAndNoSamplesGiveNegativeZero) {
    Channels quiet(1, std::vector<float>(480, 0.5f));
    const LimitGr a = limit_gr(quiet, kRate, -1.0, 1.5, 60.0);
    EXPECT_EQ(a.max_reduction_db, 0.0);
    // -0.0 compares equal to 0.0, so the line above can't tell them apart and the sign bit has to
    // be checked. A gain of 1 is 0 dB, and negating that gives -0.0.
    EXPECT_TRUE(std::signbit(a.max_reduction_db));
    EXPECT_EQ(quiet[0], std::vector<float>(480, 0.5f));

    Channels none;
    const LimitGr b = limit_gr(none, kRate, -1.0, 1.5, 60.0);
    // The look-ahead follows from rate and time alone, so it is reported even without samples.
    EXPECT_EQ(b.lookahead_samples, 72u);
    EXPECT_TRUE(std::signbit(b.max_reduction_db));
}

} // namespace
} // namespace zuvo::dsp
