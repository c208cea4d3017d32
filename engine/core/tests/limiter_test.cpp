#include "core/limiter.h"

#include "core/loudness.h"
#include "reference_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

namespace zuvo::master {
namespace {

using Channels = std::vector<std::vector<float>>;

// Band-limited programme-like material: noise bursts plus a tone, loud
// enough to need several dB of limiting at -1 dBTP.
Channels loud_material(std::size_t frames, unsigned seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> dist(0.0, 0.35);
    Channels ch(2, std::vector<float>(frames));
    double lp[2] = {0, 0};
    for (std::size_t k = 0; k < frames; ++k) {
        const double burst = (k / 4800) % 3 == 0 ? 1.0 : 0.3;
        const double tone = 0.4 * std::sin(2 * std::numbers::pi * 3000.0 * k / 48000.0);
        for (int c = 0; c < 2; ++c) {
            lp[c] = 0.9 * lp[c] + 0.1 * dist(gen);
            ch[c][k] = static_cast<float>(burst * (lp[c] * 5.0 + tone));
        }
    }
    return ch;
}

// A limiter call: the mix, its gain and the ceiling.
struct LimitCase {
    const char* name;
    Channels mix;
    double gain;
    double ceiling_db;
};

TEST(LimitToTruePeak, MaterialUnderTheCeilingIsOnlyScaled) {
    Channels mix{std::vector<float>(9000), std::vector<float>(9000)};
    for (std::size_t k = 0; k < 9000; ++k) {
        mix[0][k] = static_cast<float>(0.2 * std::sin(k * 0.01));
        mix[1][k] = static_cast<float>(0.1 * std::cos(k * 0.013));
    }
    const double gain = 1.5;
    auto out = limit_to_tp(mix, CancelToken(), gain, -1.0);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out->passes, 1);
    EXPECT_EQ(out->max_reduction_db, 0.0);
    EXPECT_FALSE(std::signbit(out->max_reduction_db)) << "written 0.0, never -0.0";
    EXPECT_EQ(out->gains, std::vector<float>(9000, 1.5f));
    EXPECT_EQ(out->mix[0][123], static_cast<float>(gain * mix[0][123]));

    // Silence: one pass, no reduction, true peak 0.
    const Channels silence(2, std::vector<float>(5000, 0.0f));
    auto quiet = limit_to_tp(silence, CancelToken(), 1.0, -1.0);
    ASSERT_TRUE(quiet.ok());
    EXPECT_EQ(quiet->passes, 1);
    EXPECT_EQ(quiet->true_peak, 0.0);
    EXPECT_EQ(quiet->max_reduction_db, 0.0);
}

TEST(LimitToTruePeak, LoneFullScaleSampleNeedsOnePassAndOneDecibelAndTheMargin) {
    Channels mix(2, std::vector<float>(48000, 0.0f));
    mix[0][20000] = 1.0f;
    auto out = limit_to_tp(mix, CancelToken(), 1.0, -1.0);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out->passes, 1);
    EXPECT_NEAR(out->max_reduction_db, 1.0 + LimiterParameters::kMeterMarginDb, 1e-6);
    EXPECT_LE(out->true_peak, std::pow(10.0, -1.0 / 20.0));
}

TEST(LimitToTruePeak, LoudMaterialEndsUnderTheCeilingAndGainsRebuildTheMix) {
    const Channels mix = loud_material(96000, 3);
    const double gain = std::pow(10.0, 4.0 / 20.0);
    auto out = limit_to_tp(mix, CancelToken(), gain, -1.0);
    ASSERT_TRUE(out.ok());
    EXPECT_GT(out->max_reduction_db, 3.0);
    EXPECT_LE(20.0 * std::log10(out->true_peak), -1.0 + 0.05) << out->passes << " passes";
    EXPECT_EQ(loudness::true_peak(out->mix), out->true_peak);

    // The per-frame gains times the unscaled mix give the limited mix.
    for (int c = 0; c < 2; ++c)
        for (std::size_t k = 0; k < mix[c].size(); ++k)
            ASSERT_NEAR(out->gains[k] * mix[c][k], out->mix[c][k], 1e-6) << c << ":" << k;

    // An independent 4x meter reads the same output within the difference
    // of the two interpolators, under 0.15 dB on band-limited material.
    const auto ref = testing::reference_levels(out->mix);
    EXPECT_NEAR(ref.true_peak_dbtp, 20.0 * std::log10(out->true_peak), 0.15);
    EXPECT_LE(ref.true_peak_dbtp, -1.0);
}

// The 4x true peak read through an interpolator of the test's own: each
// quarter position from a 96-tap Blackman-windowed sinc, flat to 22 kHz,
// where the engine's meter falls off from 19 kHz.
double quarter_peak_dbtp(const Channels& channels) {
    constexpr int kHalf = 48;
    double taps[3][2 * kHalf];
    for (int p = 1; p <= 3; ++p)
        for (int i = 0; i < 2 * kHalf; ++i) {
            const double t = (i - (kHalf - 1)) - p / 4.0; // tap position relative to the point
            const double sinc = std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
            const double u = (t + kHalf) / (2.0 * kHalf); // 0 .. 1 across the window
            const double window = 0.42 - 0.5 * std::cos(2 * std::numbers::pi * u) + 0.08 * std::cos(4 * std::numbers::pi * u);
            taps[p - 1][i] = sinc * window;
        }
    double peak = 0.0;
    for (const auto& x : channels) {
        const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(x.size());
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            peak = std::max(peak, std::abs(static_cast<double>(x[k])));
            for (int p = 0; p < 3; ++p) {
                double sum = 0.0;
                for (int i = 0; i < 2 * kHalf; ++i) {
                    const std::ptrdiff_t j = k + i - (kHalf - 1);
                    if (j >= 0 && j < n) sum += taps[p][i] * x[j];
                }
                peak = std::max(peak, std::abs(sum));
            }
        }
    }
    return 20.0 * std::log10(peak);
}

// Speech-like material (a voiced buzz under syllable envelopes) with short
// hard-edged bursts of a high tone every 0.7 s, as loud as `level`.
Channels clicks_over_speech(std::size_t frames, double burst_hz, double level) {
    Channels ch(2, std::vector<float>(frames));
    for (std::size_t k = 0; k < frames; ++k) {
        const double t = static_cast<double>(k) / 48000.0;
        const double syllable = std::pow(std::sin(std::numbers::pi * std::fmod(t * 4.0, 1.0)), 2.0);
        double voice = 0.0;
        for (int h = 1; h <= 12; ++h) voice += std::sin(2 * std::numbers::pi * 140.0 * h * t + h) / h;
        const std::size_t in_cycle = (k + 16800) % 33600;
        const double burst = in_cycle < 144 ? std::sin(2 * std::numbers::pi * burst_hz * in_cycle / 48000.0) : 0.0;
        const float v = static_cast<float>(level * (0.35 * syllable * voice + 0.9 * burst));
        ch[0][k] = v;
        ch[1][k] = 0.8f * v;
    }
    return ch;
}

// Other 4x meters read the limited mix under the ceiling too: the test's own
// interpolator and libebur128, whose interpolator reads 14-17 kHz up to
// 0.11 dB high. The report keeps the engine's own meter.
TEST(LimitToTruePeak, IndependentMetersReadTheMixUnderTheCeiling) {
    const LimitCase cases[] = {
        {"speech with 15 kHz clicks", clicks_over_speech(240000, 15000.0, 1.0), 2.0, -1.0},
        {"speech with 16 kHz clicks", clicks_over_speech(240000, 16000.0, 1.0), 2.0, -1.0},
        {"speech with 20 kHz clicks", clicks_over_speech(240000, 20000.0, 1.0), 2.0, -2.0},
        {"band-limited noise", loud_material(96000, 3), std::pow(10.0, 4.0 / 20.0), -1.0},
    };
    for (const LimitCase& c : cases) {
        auto out = limit_to_tp(c.mix, CancelToken(), c.gain, c.ceiling_db);
        ASSERT_TRUE(out.ok()) << c.name;
        EXPECT_GT(out->max_reduction_db, 1.0) << c.name;
        EXPECT_LE(quarter_peak_dbtp(out->mix), c.ceiling_db) << c.name;
        EXPECT_LE(testing::reference_levels(out->mix).true_peak_dbtp, c.ceiling_db) << c.name;
        EXPECT_EQ(out->true_peak, loudness::true_peak(out->mix)) << c.name;
    }
}

TEST(LimitToTruePeak, CancelIsHonouredAfterThePass) {
    const Channels mix = loud_material(20000, 4);
    CancelToken token;
    token.cancel();
    auto out = limit_to_tp(mix, token, 2.0, -1.0);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().code, ErrorCode::E_CANCELLED);
    EXPECT_EQ(out.error().message, "anulat");
}

// The streamed limiter finds what the limiter over a copy finds, and the
// mix it writes back, like the one its passes keep when asked, is that copy,
// byte for byte: on material under the ceiling, over it, needing a second
// pass; on lengths shorter than the look-ahead, than a peak block, and
// across blocks.
TEST(LimitToTruePeak, StreamedRunsEqualTheRunOverACopy) {
    const LimitCase cases[] = {
        {"under the ceiling", loud_material(9000, 5), 0.1, -1.0},
        {"loud", loud_material(96000, 3), std::pow(10.0, 4.0 / 20.0), -1.0},
        {"very loud, a second pass", loud_material(150001, 6), 30.0, -6.0},
        {"shorter than the look-ahead", loud_material(50, 7), 4.0, -1.0},
        {"shorter than a block", loud_material(2047, 8), 4.0, -1.0},
        {"one channel", Channels{loud_material(70000, 9)[0]}, 3.0, -2.0},
        {"silence", Channels(2, std::vector<float>(5000, 0.0f)), 1.0, -1.0},
        {"nothing", Channels(2, std::vector<float>()), 1.0, -1.0},
    };
    for (const LimitCase& c : cases) {
        auto copy = limit_to_tp(c.mix, CancelToken(), c.gain, c.ceiling_db);
        auto summary = limit_to_tp_summary(c.mix, CancelToken(), c.gain, c.ceiling_db, true);
        ASSERT_TRUE(copy.ok() && summary.ok()) << c.name;
        EXPECT_EQ(summary->passes, copy->passes) << c.name;
        EXPECT_EQ(summary->max_reduction_db, copy->max_reduction_db) << c.name;
        EXPECT_EQ(summary->true_peak, copy->true_peak) << c.name;
        EXPECT_EQ(summary->gains, copy->gains) << c.name;
        EXPECT_EQ(summary->integrated_lufs, loudness::integrated_lufs(copy->mix)) << c.name;
        Channels written = c.mix;
        write_limited(written, *summary);
        // The passes' own limited mix, kept in channels that held something.
        Channels kept(c.mix.size(), std::vector<float>(3, 1.0f));
        ASSERT_TRUE(limit_to_tp_summary(c.mix, CancelToken(), c.gain, c.ceiling_db, true, &kept).ok()) << c.name;
        for (const Channels* made : {&written, &kept}) {
            ASSERT_EQ(made->size(), copy->mix.size()) << c.name;
            for (std::size_t ch = 0; ch < made->size(); ++ch) {
                ASSERT_EQ((*made)[ch].size(), copy->mix[ch].size()) << c.name << ", channel " << ch;
                if (!(*made)[ch].empty()) { // an empty vector's data() may be null, which memcmp must not get
                    EXPECT_EQ(0, std::memcmp((*made)[ch].data(), copy->mix[ch].data(),
                                             (*made)[ch].size() * sizeof(float)))
                        << c.name << ", channel " << ch << (made == &kept ? ", kept by the passes" : "");
                }
            }
        }
    }
    EXPECT_EQ(limit_to_tp(loud_material(150001, 6), CancelToken(), 30.0, -6.0)->passes, 2);

    CancelToken token;
    token.cancel();
    auto cancelled = limit_to_tp_summary(loud_material(20000, 4), token, 2.0, -1.0, false);
    ASSERT_FALSE(cancelled.ok());
    EXPECT_EQ(cancelled.error().code, ErrorCode::E_CANCELLED);
}

// A cancel set while the streamed limiter runs ends its pass within a few
// of its blocks (65536 frames each), not at the pass's end.
TEST(LimitToTruePeak, ACancelEndsAPassWithinAFewBlocks) {
    constexpr std::size_t kFrames = 20 * 65536;
    const Channels mix = loud_material(kFrames, 10);
    CancelToken token;
    std::size_t passed = 0, after = 0;
    const auto told = [&](std::size_t frames) {
        if (token.is_cancelled())
            after += frames;
        passed += frames;
        if (passed >= kFrames / 4)
            token.cancel();
    };
    auto out = limit_to_tp_summary(mix, token, 4.0, -1.0, true, nullptr, {}, told);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().code, ErrorCode::E_CANCELLED);
    EXPECT_LE(after, 3 * 65536u);
}

} // namespace
} // namespace zuvo::master
