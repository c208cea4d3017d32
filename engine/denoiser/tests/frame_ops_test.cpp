/*
 * Checks the arithmetic applied to one frame at a time: the limit factor, the smoothing constant,
 * the quiet test, the band gains, the deep filter and the final mix. Small buffers go in and the
 * results are held against hand-worked numbers, except for the quiet test, whose reference is a
 * plain summation kept here. The spectrum functions write in place on flat arrays that hold one
 * channel's bins after the other's, so the indices in the tests also document that layout. The
 * tests share no state and can run in any order.
 */
#include "denoiser/frame_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace zuvo::nfilt {
namespace {

// The tolerance of 1e-7 is what tells the pass-through from a small real limit. At 0.005 dB the
// formula would give about 0.99942, but exactly 1 is expected; at 0.01 dB the formula's own value,
// about 0.99885, is expected.
TEST(AttenuationFactor, FollowsTheLimitTable) {
    struct Case { float db; std::optional<float> factor; const char* why; };
    const Case cases[] = {
        {12.0f, 0.25118864f, "gentle: 10^(-12/20)"},
        {-12.0f, 0.25118864f, "the sign is ignored"},
        {100.0f, std::nullopt, "100 dB and up: no limit"},
        {150.0f, std::nullopt, "above 100: no limit"},
        {0.005f, 1.0f, "below 0.01 dB: pass-through"},
        {0.01f, std::pow(10.0f, -0.01f / 20.0f), "0.01 dB is a real limit"},
    };
    for (const Case& c : cases) {
        const auto factor = attenuation_factor(c.db);
        // This has to be a fatal check: if only the function gave a factor, going on would
        // dereference the empty optional of the table.
        ASSERT_EQ(factor.has_value(), c.factor.has_value()) << c.why;
        if (factor) {
            EXPECT_NEAR(*factor, *c.factor, 1e-7f) << c.why;
        }
    }
}

TEST(CalcNormAlpha, RoundsToTheFewestDecimalsBelowOne) {
    // The unrounded value is exp(-hop / sr / tau). Here 480 / 48000 / 1 = 0.01 and e^-0.01 =
    // 0.99005, which rounds to 0.99.
    EXPECT_FLOAT_EQ(calc_norm_alpha(48000, 480, 1.0f), 0.99f);
    EXPECT_FLOAT_EQ(calc_norm_alpha(16000, 160, 0.5f), 0.98f);   // e^-0.02 = 0.980199
    EXPECT_FLOAT_EQ(calc_norm_alpha(48000, 480, 100.0f), 0.9999f); // 0.9999000: 3 decimals round to 1
}

// The squares summed in double in order, as the quiet test was first written.
bool mean_square_below_in_order(const std::vector<float>& rows, std::size_t channels, std::size_t hop,
                                std::size_t stride, float threshold) {
    // A float has 24 significant bits, so the square of one fits a double exactly. Only the
    // additions round, which is why the order of summing is the one thing that can change the
    // result.
    double sum = 0.0;
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t i = 0; i < hop; ++i)
            sum += static_cast<double>(rows[c * stride + i]) * rows[c * stride + i];
    const std::size_t count = channels * hop;
    // An empty input counts as a mean of 0. Dividing 0 by 0 would give NaN instead, and NaN
    // compares false with any threshold.
    return (count ? sum / static_cast<double>(count) : 0.0) < threshold;
}

TEST(MeanSquareBelow, AnswersAsTheInOrderSumAtAndAroundTheThreshold) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Shape { std::size_t channels, hop, stride; const char* why; };
    const Shape shapes[] = {
        {1, 480, 480, "mono hop"},
        {2, 480, 500, "stereo rows with a gap between them"},
        {3, 7, 9, "hops that are no multiple of four"},
        {1, 3, 3, "shorter than four"},
    };
    std::mt19937 rng(7);
    for (const Shape& shape : shapes) {
        for (const float scale : {1e-5f, 3e-4f, 0.2f}) {
            // Magnitudes spread over decades, so that the order of summing rounds differently.
            std::uniform_real_distribution<float> exponent(-4.0f, 0.0f);
            // One gap sample read by mistake would add 1e60 to the sum and turn the answer at the
            // larger thresholds from true to false.
            std::vector<float> rows(shape.channels * shape.stride, 1e30f); // the gaps are never read
            // Signs alternate so that a sum of plain values would nearly cancel, while the squares
            // are unaffected.
            for (std::size_t c = 0; c < shape.channels; ++c)
                for (std::size_t i = 0; i < shape.hop; ++i)
                    rows[c * shape.stride + i] = ((i % 2) ? -scale : scale) * std::pow(10.0f, exponent(rng));
            double sum = 0.0;
            for (std::size_t c = 0; c < shape.channels; ++c)
                for (std::size_t i = 0; i < shape.hop; ++i)
                    sum += static_cast<double>(rows[c * shape.stride + i]) * rows[c * shape.stride + i];
            // Rounding the mean to float may move it to either side of the double value. The right
            // answer at a threshold of exactly `mean` is therefore not known beforehand and is
            // taken from the reference.
            const float mean = static_cast<float>(sum / static_cast<double>(shape.channels * shape.hop));
            // Far off, just off (where the interleaved sums cannot decide) and on the mean.
            for (const float threshold : {mean * 0.5f, mean * 0.99999f, std::nextafter(mean, 0.0f), mean,
                                          std::nextafter(mean, kInf), mean * 1.00001f, mean * 2.0f}) {
                EXPECT_EQ(mean_square_below(rows.data(), shape.channels, shape.hop, shape.stride, threshold),
                          mean_square_below_in_order(rows, shape.channels, shape.hop, shape.stride, threshold))
                    << shape.why << ", scale " << scale << ", threshold " << threshold << " for mean " << mean;
            }
        }
    }
}

TEST(MeanSquareBelow, EdgeCasesAnswerAsTheInOrderSum) {
    constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // The rows hold one channel, so `hop` serves as the stride too. 2^-12 squared is exactly
    // 2^-24, which makes the threshold cases free of rounding. The NaN lies among the first four
    // samples and the infinity in the fifth, so both a full group of four and a remainder are
    // covered.
    struct Case { std::vector<float> rows; std::size_t hop; float threshold; const char* why; };
    const Case cases[] = {
        {{}, 0, 1e-7f, "no samples: a mean square of 0 is below a positive threshold"},
        {{}, 0, 0.0f, "no samples: 0 is not below 0"},
        {std::vector<float>(8, 0.0f), 8, 0.0f, "silence is not below 0"},
        {std::vector<float>(8, 0.0f), 8, 1e-7f, "silence is quiet"},
        {std::vector<float>(8, 0x1p-12f), 8, 0x1p-24f, "exactly on the threshold is not below it"},
        {std::vector<float>(8, 0x1p-12f), 8, 0x1.000002p-24f, "one step above the mean"},
        {{0.0f, kNan, 0.0f, 0.0f, 0.0f}, 5, 1.0f, "a NaN is never quiet"},
        {{0.0f, 0.0f, 0.0f, 0.0f, kInf}, 5, 1.0f, "an infinity is never quiet"},
        {{1e-4f, 1e-4f, 1e-4f, 1e-4f}, 4, kInf, "anything finite is below infinity"},
        {{1e-4f, 1e-4f, 1e-4f, 1e-4f}, 4, -1.0f, "nothing is below a negative threshold"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mean_square_below(c.rows.data(), 1, c.hop, c.hop, c.threshold),
                  mean_square_below_in_order(c.rows, 1, c.hop, c.hop, c.threshold))
            << c.why;
}

TEST(ErbGains, ApplyPerBandPerChannelOrSharedAcrossChannels) {
    // The widths add up to the 5 bins of a channel: band 0 is bin 0, band 1 bins 1 and 2, band 2
    // bins 3 and 4. With two gain rows, channel 1 starts at spectrum index 5 and takes 4, 5, 6.
    const std::vector<std::uint32_t> widths = {1, 2, 2};
    std::vector<Complex> spectrum(10, Complex(1.0f, -1.0f)); // two channels of 5 bins
    const std::vector<float> per_channel = {1, 2, 3, 4, 5, 6};
    apply_erb_gains(spectrum, 2, widths, per_channel, 2);
    const float expected[] = {1, 2, 2, 3, 3, 4, 5, 5, 6, 6};
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_EQ(spectrum[i], Complex(expected[i], -expected[i])) << i;

    // With one gain row both channels use the same three gains. Index 7 is bin 2 of channel 1, so
    // it lies in band 1 and is scaled by 0.25.
    std::vector<Complex> shared(10, Complex(1.0f, 1.0f));
    apply_erb_gains(shared, 2, widths, std::vector<float>{0.5f, 0.25f, 0.0f}, 1);
    EXPECT_EQ(shared[0], Complex(0.5f, 0.5f));
    EXPECT_EQ(shared[5], Complex(0.5f, 0.5f));
    EXPECT_EQ(shared[7], Complex(0.25f, 0.25f));
    EXPECT_EQ(shared[9], Complex(0.0f, 0.0f));
}

TEST(DeepFilter, SumsComplexProductsOfTheTapsBelowNbDf) {
    // one channel, 4 bins, nb_df 2, order 2
    const std::vector<std::vector<Complex>> taps = {
        {{1, 1}, {2, 0}, {9, 9}, {9, 9}},
        {{0, 1}, {1, -1}, {9, 9}, {9, 9}},
    };
    // coefs [1, nb_df, order, 2]
    const std::vector<float> coefs = {1, 0, 0, 1,   // bin 0: tap0 * 1 + tap1 * i
                                      0.5f, 0, 2, 1}; // bin 1: tap0 * 0.5 + tap1 * (2 + i)
    // The 7s must vanish, because filtered bins are replaced and not added to. Bin 0 becomes (1+i)
    // + i*i = i, and bin 1 becomes 1 + (1-i)(2+i) = 4-i. Bins 2 and 3 keep their values.
    std::vector<Complex> spectrum = {{7, 7}, {7, 7}, {3, 4}, {5, 6}};
    apply_deep_filter(spectrum, 1, 2, taps, coefs);
    EXPECT_EQ(spectrum[0], Complex(1, 1) + Complex(0, 1) * Complex(0, 1));
    EXPECT_EQ(spectrum[1], Complex(1, 0) + Complex(1, -1) * Complex(2, 1));
    EXPECT_EQ(spectrum[2], Complex(3, 4));
    EXPECT_EQ(spectrum[3], Complex(5, 6));
}

TEST(AttenuationLimit, MixesTowardsTheUnalteredSpectrum) {
    std::vector<Complex> spectrum = {{0, 0}, {2, 2}};
    const std::vector<Complex> unaltered = {{4, 0}, {2, 2}};
    // The factor is the share of the unaltered spectrum: 0 * 0.75 + 4 * 0.25 = 1 for the first
    // bin.
    apply_attenuation_limit(spectrum, unaltered, 0.25f);
    EXPECT_EQ(spectrum[0], Complex(1, 0));
    EXPECT_EQ(spectrum[1], Complex(2, 2)); // equal spectra stay
}

} // namespace
} // namespace zuvo::nfilt
