/*
 * Checks how spectrum bins are shared out among ERB bands, first against one exact layout and then
 * by rules that hold for several layouts, and checks the starting values of the feature means.
 */
#include "denoiser/erb.h"

#include <gtest/gtest.h>

#include <numeric>

namespace zuvo::nfilt {
namespace {

TEST(ErbFb, CarriedModelLayout) {
    const std::vector<std::uint32_t> expected = {2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  5,  5,  7,
                                                 7,  8,  10, 12, 13, 15, 18, 20, 24, 28, 31, 37, 42, 50, 56, 67};
    const auto widths = erb_fb(48000, 960, 32, 2);
    EXPECT_EQ(widths, expected);
    // A frame of 960 has 960 / 2 + 1 = 481 bins, and the widths must add up to just that.
    EXPECT_EQ(std::accumulate(widths.begin(), widths.end(), 0u), 481u);
}

TEST(ErbFb, WidthsAlwaysCoverTheSpectrum) {
    struct Case { std::uint32_t sr, fft, bands, min_freqs; };
    // The expected totals are 161, 481 and 513 bins.
    for (const Case c : {Case{16000, 320, 32, 2}, Case{48000, 960, 24, 1}, Case{44100, 1024, 40, 3}}) {
        const auto widths = erb_fb(c.sr, c.fft, c.bands, c.min_freqs);
        ASSERT_EQ(widths.size(), c.bands);
        EXPECT_EQ(std::accumulate(widths.begin(), widths.end(), 0u), c.fft / 2 + 1) << c.sr << "/" << c.fft;
        // The last band is left out of the minimum width check.
        for (std::size_t i = 0; i + 1 < widths.size(); ++i)
            EXPECT_GE(widths[i], c.min_freqs) << "band " << i;
    }
}

TEST(NormStates, RunEvenlyBetweenTheirEnds) {
    const auto mean = initial_mean_norm(32);
    ASSERT_EQ(mean.size(), 32u);
    EXPECT_FLOAT_EQ(mean.front(), -60.0f);
    EXPECT_FLOAT_EQ(mean.back(), -90.0f);
    // 32 values make 31 steps, each about -0.968.
    EXPECT_NEAR(mean[1] - mean[0], -30.0f / 31.0f, 1e-5f);

    const auto unit = initial_unit_norm(96);
    ASSERT_EQ(unit.size(), 96u);
    EXPECT_FLOAT_EQ(unit.front(), 0.001f);
    EXPECT_NEAR(unit.back(), 0.0001f, 1e-9f);
}

} // namespace
} // namespace zuvo::nfilt
