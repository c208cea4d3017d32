/*
 * Checks the per-channel signal state by its numbers: the window, the analysis and synthesis round
 * trip, the two feature normalisations, the post filter and the refusal of too long a hop. Most
 * tests start from a fresh state of one common layout, because analysis, synthesis and feature
 * calls all change the state they are given.
 */
#include "denoiser/df_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "denoiser/df_error.h"

namespace zuvo::nfilt {
namespace {

DFState carried_state() {
    // Arguments are sample rate, frame size, hop size, ERB bands and minimum bins per band. The
    // two calls below give the feature means their starting values.
    DFState state(48000, 960, 480, 32, 2);
    state.init_mean_norm_state();
    state.init_unit_norm_state(96);
    return state;
}

TEST(DFState, WindowIsPowerComplementaryAndNormalised) {
    const DFState state = carried_state();
    const auto& w = state.window();
    // Frames overlap by half, so sample i is covered by window positions i and i + 480. Their
    // squares must sum to 1 for a window applied in both analysis and synthesis to keep the level.
    for (std::size_t i = 0; i < 480; ++i)
        EXPECT_NEAR(w[i] * w[i] + w[i + 480] * w[i + 480], 1.0f, 1e-6f) << i;
    EXPECT_FLOAT_EQ(state.window_norm() * 960.0f, 1.0f);
    EXPECT_EQ(state.freq_bins(), 481u);
}

TEST(DFState, AnalysisThenSynthesisDelaysByFftMinusHop) {
    DFState state = carried_state();
    // A fixed seed keeps the samples the same on each run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> input(480 * 20);
    for (float& x : input)
        x = dist(rng);

    std::vector<Complex> spectrum(481);
    std::vector<float> output(input.size());
    for (std::size_t hop = 0; hop < 20; ++hop) {
        frame_analysis(std::span(input).subspan(hop * 480, 480), spectrum, state);
        frame_synthesis(spectrum, std::span(output).subspan(hop * 480, 480), state);
    }
    // The delay is 960 - 480 = 480 samples, so the first hop out holds just the silence from
    // before the stream.
    for (std::size_t i = 0; i < 480; ++i)
        EXPECT_NEAR(output[i], 0.0f, 1e-6f);
    for (std::size_t i = 480; i < output.size(); ++i)
        ASSERT_NEAR(output[i], input[i - 480], 2e-6f) << i;
}

TEST(DFState, LongerFramesThanTwoHopsKeepTheirHistory) {
    // N = 4H: not power complementary, but the history and overlap shifts
    // must still place every sample; a constant input comes out constant.
    DFState state(16000, 64, 16, 8, 1);
    std::vector<float> hop(16, 1.0f);
    std::vector<Complex> spectrum(33);
    std::vector<float> out(16);
    // Four hops of 16 fill a frame of 64; eight leave the last output clear of the silence at the
    // start.
    for (int k = 0; k < 8; ++k) {
        frame_analysis(hop, spectrum, state);
        frame_synthesis(spectrum, out, state);
    }
    for (float x : out)
        EXPECT_NEAR(x, out.front(), 1e-5f);
    // Rules out an all-zero output, which would also pass as constant.
    EXPECT_GT(out.front(), 0.1f);
}

TEST(DFState, SilentSpectrumGivesMinus100DbBeforeNormalisation) {
    DFState state = carried_state();
    std::vector<Complex> silent(481);
    std::vector<float> features(32);
    state.feat_erb(silent, 0.0f, features); // alpha 0: the mean becomes the value
    for (float f : features)
        EXPECT_FLOAT_EQ(f, 0.0f);
    EXPECT_FLOAT_EQ(state.mean_norm_state().front(), -100.0f);

    // A new state is needed because the call above moved the mean to -100.
    DFState fresh = carried_state();
    fresh.feat_erb(silent, 0.99f, features);
    // (-100 - m) / 40 with m = -100 * 0.01 + (-60) * 0.99
    EXPECT_NEAR(features.front(), (-100.0f - (-1.0f - 59.4f)) / 40.0f, 1e-5f);
}

TEST(DFState, UnitNormalisationDividesByRunningMagnitude) {
    DFState state = carried_state();
    // Each bin has magnitude 5, so with alpha 0.5 and a starting value of 0.001 the mean becomes
    // 2.5005, and the feature is about 1.897 + 2.530i.
    std::vector<Complex> spectrum(481, Complex(3.0f, 4.0f));
    std::vector<Complex> features(96);
    state.feat_cplx(spectrum, 0.5f, features);
    const float s0 = 5.0f * 0.5f + 0.001f * 0.5f;
    EXPECT_NEAR(features[0].real(), 3.0f / std::sqrt(s0), 1e-5f);
    EXPECT_NEAR(features[0].imag(), 4.0f / std::sqrt(s0), 1e-5f);
    EXPECT_NEAR(state.unit_norm_state()[0], s0, 1e-6f);
}

TEST(PostFilter, KeepsFullGainsLowersWeakBinsAndSkipsTheRemainder) {
    std::vector<Complex> noisy(481, Complex(1.0f, 0.0f));
    std::vector<Complex> enhanced(481, Complex(0.1f, 0.0f));
    enhanced[0] = Complex(1.0f, 0.0f);
    post_filter(noisy, enhanced, 0.02f);
    EXPECT_FLOAT_EQ(enhanced[0].real(), 1.0f); // g = 1: factor 1
    const float g = 0.1f;
    // The sine is about 0.156, so g / s is about 6.39 and the bin drops from 0.1 to about 0.056.
    const float s = g * std::sin(1.5707964f * g);
    EXPECT_NEAR(enhanced[1].real(), 0.1f * 1.02f / (1.0f + 0.02f * (g / s) * (g / s)), 1e-6f);
    EXPECT_LT(enhanced[1].real(), 0.1f);
    EXPECT_FLOAT_EQ(enhanced[480].real(), 0.1f); // the 481st bin is never touched
}

TEST(DFStateDeathTest, HopLongerThanHalfTheFrameStops) {
    // Twice 600 is 1200, more than the frame of 960. The statement runs in a child process, so its
    // exit does not end the test run.
    EXPECT_EXIT(DFState(48000, 960, 600, 32, 2), testing::ExitedWithCode(kStopExitStatus),
                "assertion failed: hop_size \\* 2 <= fft_size");
}

} // namespace
} // namespace zuvo::nfilt
