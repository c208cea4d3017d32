/*
 * Checks the conversion of audio to the 48 kHz project rate against answers known in advance.
 * Small builders make silence and sines, to_project_rate() converts them, and the result is held
 * against exact impulse positions, ideal sines computed at 48 kHz, or a spectrum with the tone
 * itself masked out. Further tests demand equality to the bit between routes to the same samples:
 * reused against fresh buffers, and a window of the source against the whole clip. The rest cover
 * calibration, length rounding, empty input and refusals.
 */
#include "core/resample.h"

#include "core/resampler.h"
#include "core/split_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>
#include <string>
#include <vector>

namespace zuvo {
namespace {

// Tests also use this as a blank clip to place impulses in or to overwrite with noise.
Audio silence(std::uint32_t rate, std::size_t channels, std::size_t frames) {
    Audio a;
    a.rate = rate;
    a.channels.assign(channels, std::vector<float>(frames, 0.0f));
    return a;
}

// The phase is zero at frame 0, so after conversion output sample i should equal amplitude * sin(2
// pi hz i / 48000). The comparisons with ideal sines below depend on that.
Audio sine(std::uint32_t rate, double hz, double amplitude, std::size_t frames) {
    Audio a = silence(rate, 1, frames);
    for (std::size_t i = 0; i < frames; ++i)
        a.channels[0][i] = float(amplitude * std::sin(2.0 * std::numbers::pi * hz * double(i) / rate));
    return a;
}

// Whole-number ratios in both directions (8000 is 1:6, 192000 is 4:1) and fractional ones such as
// 44100, which is 147:160. 48000 is left out because that rate is copied, not filtered, and has a
// test of its own.
const std::uint32_t kRates[] = {8000, 11025, 16000, 22050, 24000, 32000, 44100, 88200, 96000, 176400, 192000};

TEST(Resample, CalibrationIsWithinTargetForCommonRates) {
    for (std::uint32_t rate : kRates) {
        auto cal = calibrate(rate);
        ASSERT_TRUE(cal.ok()) << rate << ": " << cal.error().message;
        EXPECT_TRUE(cal->within_target) << rate;
        // The residual is signed, so its magnitude is what the target bounds.
        EXPECT_LE(std::fabs(cal->residual), kCalibrationTarget) << rate;
        // Every candidate places the impulse exactly, so the first one wins.
        EXPECT_EQ(cal->block_size, kCandidateBlockSizes[0]) << rate;
    }
}

TEST(Resample, CalibrationIsStoredOncePerRate) {
    auto first = calibrate(22050);
    auto second = calibrate(22050);
    ASSERT_TRUE(first.ok() && second.ok());
    // Exact comparison, even for the residual: two calls for one rate must agree to the last bit.
    EXPECT_EQ(first->block_size, second->block_size);
    EXPECT_EQ(first->residual, second->residual);
}

TEST(Resample, ImpulsesLandOnTheirExactProjectPositions) {
    for (std::uint32_t rate : kRates) {
        const std::uint32_t g = std::gcd(rate, kProjectRate);
        // The ratio in lowest terms: z source frames last exactly as long as u project frames. For
        // 44100, g is 300, z is 147 and u is 160, so an impulse at source frame 147 * p belongs at
        // output sample 160 * p, with no rounding.
        const std::size_t z = rate / g, u = kProjectRate / g;
        // Impulses at instants that fall on whole 48 kHz samples: near the
        // start, and in later chunks. One at a time, so that the tails of
        // one do not touch another.
        for (std::size_t p : {std::size_t{1}, std::size_t{37}, std::size_t{301}}) {
            // The clip is 320 periods long and p stops at 301, which leaves 19 periods for the
            // tail of the last impulse.
            Audio in = silence(rate, 1, z * 320);
            in.channels[0][z * p] = 1.0f;
            auto out = to_project_rate(in);
            ASSERT_TRUE(out.ok()) << rate << ": " << out.error().message;
            const auto& x = out->audio.channels[0];
            // Both u and p are at least 1, so k - 1 below never wraps.
            const std::size_t k = u * p;
            ASSERT_LT(k + 1, x.size());
            // The pulse must be positive and higher than either neighbour in magnitude. No fixed
            // height is asked for, since the filter spreads the impulse by an amount that depends
            // on the rate.
            EXPECT_GT(x[k], std::fabs(x[k - 1])) << rate << " at " << k;
            EXPECT_GT(x[k], std::fabs(x[k + 1])) << rate << " at " << k;
            // A symmetric pulse: the neighbours match to float precision.
            EXPECT_NEAR(x[k - 1], x[k + 1], 1e-6) << rate << " at " << k;
        }
    }
}

// Pull-down rates and rates with large primes in their ratio to 48 kHz.
TEST(Resample, AwkwardRatiosConvertExactly) {
    // These ratios barely reduce: 44056 gives 5507:6000, 47952 gives 999:1000, 48048 gives
    // 1001:1000, and 44101 shares no factor with 48000, so its period is the full 44101 frames.
    for (std::uint32_t rate : {44056u, 47952u, 48048u, 44101u}) {
        auto cal = calibrate(rate);
        ASSERT_TRUE(cal.ok()) << rate << ": " << cal.error().message;
        EXPECT_TRUE(cal->within_target) << rate;
        const std::uint32_t g = std::gcd(rate, kProjectRate);
        const std::size_t z = rate / g, u = kProjectRate / g;
        // Three periods with the impulse after the first, so it belongs at output sample u with
        // room on both sides.
        Audio in = silence(rate, 1, 3 * z);
        in.channels[0][z] = 1.0f;
        auto out = to_project_rate(in);
        ASSERT_TRUE(out.ok()) << rate;
        const auto& x = out->audio.channels[0];
        EXPECT_GT(x[u], std::fabs(x[u - 1])) << rate;
        EXPECT_NEAR(x[u - 1], x[u + 1], 1e-6) << rate;
    }
    const std::size_t frames = 44056;
    auto out = to_project_rate(sine(44056, 10000.0, 0.9, frames));
    ASSERT_TRUE(out.ok());
    const auto& x = out->audio.channels[0];
    double worst = 0.0;
    // Skips 4000 samples at either end, where the abrupt start and stop of the tone disturb the
    // filter. The bound is written as an addition because x.size() - 4000 would wrap on a short
    // clip.
    for (std::size_t i = 4000; i + 4000 < x.size(); ++i) {
        const double t = double(i) / kProjectRate;
        worst = std::max(worst, std::fabs(x[i] - 0.9 * std::sin(2.0 * std::numbers::pi * 10000.0 * t)));
    }
    EXPECT_LT(worst, 2e-5);
}

// Level in dBFS of the strongest component of x (from `start`, 2^15
// samples, squared Blackman-Harris window) more than 30 Hz from `hz`.
double strongest_other_dbfs(const std::vector<float>& x, std::size_t start, double hz) {
    // x must hold at least start + 32768 samples. A bin is 48000 / 32768, about 1.46 Hz wide, so
    // the 30 Hz mask covers some 20 bins on each side of the tone, more than the main lobe of the
    // window.
    const std::size_t n = 32768;
    SplitRealFft fft(n);
    std::vector<float> frame(n);
    double gain = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double p = 2.0 * std::numbers::pi * double(i) / double(n);
        // One Blackman-Harris window has side lobes near -92 dB, which would hide anything at
        // -120. Applying it twice pushes them far below that, at the price of a wider main lobe.
        const double bh = 0.35875 - 0.48829 * std::cos(p) + 0.14128 * std::cos(2 * p) - 0.01168 * std::cos(3 * p);
        frame[i] = float(x[start + i] * bh * bh);
        // The sum of the window's weights, which the level below divides by to undo the window's
        // loss.
        gain += bh * bh;
    }
    std::vector<float> re(fft.bins()), im(fft.bins());
    fft.forward(frame.data(), re.data(), im.data());
    double strongest = -300.0;
    for (std::size_t k = 0; k < fft.bins(); ++k) {
        if (std::fabs(double(k) * kProjectRate / double(n) - hz) < 30.0) continue;
        // A sine of amplitude A peaks at A * gain / 2 in the transform, so this gives back A, and
        // amplitude 1.0 reads as 0 dBFS.
        const double level = 2.0 * std::hypot(double(re[k]), double(im[k])) / gain;
        // The tiny addend keeps log10 away from zero; the result never falls below the starting
        // -300.
        strongest = std::max(strongest, 20.0 * std::log10(level + 1e-30));
    }
    return strongest;
}

// The quality the engine promises at pull-down rates and rates whose ratio
// to 48 kHz has large primes: pass band tones exact to float precision, and
// the images of tones near the band edge (a few dozen Hz beside them), or
// tones above 24 kHz themselves, far below -120 dBFS.
TEST(Resample, AwkwardRatiosKeepTheirQuality) {
    enum Check { PassBand, Images, Removed };
    struct Case {
        std::uint32_t rate;
        double hz;
        Check check;
    };
    // The image tones leave a residue outside the 30 Hz mask. At 47952 Hz a 23000 Hz tone has its
    // image at 24952 Hz, which folds at 48 kHz to 23048 Hz, 48 Hz from the tone. The 24010 Hz tone
    // fits below half of 48048 but not below 24 kHz, and would fold to 23990 Hz if it were not
    // filtered out.
    const Case cases[] = {
        {44056, 997.0, PassBand},  {44056, 19500.0, PassBand}, {44056, 21900.0, Images},
        {47952, 19500.0, PassBand}, {47952, 23000.0, Images},  {48048, 19500.0, PassBand},
        {48048, 24010.0, Removed},  {44101, 15000.0, PassBand}, {44101, 21900.0, Images},
    };
    for (const Case& c : cases) {
        const std::size_t frames = c.rate;  // one second
        auto out = to_project_rate(sine(c.rate, c.hz, 0.9, frames));
        ASSERT_TRUE(out.ok()) << c.rate;
        const auto& x = out->audio.channels[0];
        if (c.check == PassBand) {
            double worst = 0.0;
            for (std::size_t i = 4000; i + 4000 < x.size(); ++i) {
                const double ideal = 0.9 * std::sin(2.0 * std::numbers::pi * c.hz * double(i) / kProjectRate);
                worst = std::max(worst, std::fabs(x[i] - ideal));
            }
            EXPECT_LT(worst, 2e-5) << c.rate << " Hz, tone " << c.hz;
        }
        // For a removed tone the mask is moved where no bin can match, so the whole spectrum has
        // to stay under the limit. Pass band cases go through this check too, after their sample
        // comparison.
        const double kept_hz = c.check == Removed ? -1e9 : c.hz;
        // One second gives 48000 samples, enough for a start at 8000 plus the 32768 of the
        // transform.
        EXPECT_LT(strongest_other_dbfs(x, 8000, kept_hz), -120.0) << c.rate << " Hz, tone " << c.hz;
    }
}

TEST(Resample, TargetLengthRoundsTheDurationHalvesUp) {
    struct Case { const char* why; std::uint32_t rate; std::uint64_t frames; std::uint64_t target; };
    // The target is frames * 48000 / rate, rounded with halves going up: 96001 frames at 96 kHz
    // make 48000.5, so 48001. In the last row the plain product 2^50 * 48000 is about 2^65.6 and
    // would not fit in 64 bits, although the answer, 2^48, does.
    const Case cases[] = {
        {"one second", 44100, 44100, 48000},
        {"48001.09 rounds down", 44100, 44101, 48001},
        {"1.088 rounds down", 44100, 1, 1},
        {"48000.5 rounds up", 96000, 96001, 48001},
        {"empty", 96000, 0, 0},
        {"0.5 rounds up", 96000, 1, 1},
        {"8 kHz upsamples by six", 8000, 7, 42},
        {"no overflow for long clips", 192000, std::uint64_t{1} << 50, std::uint64_t{1} << 48},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(target_length(c.frames, c.rate), c.target) << c.why;
        // Only the arithmetic is checked for the 2^50 frame clip, which could not be allocated.
        if (c.frames > 200000) continue;
        auto out = to_project_rate(silence(c.rate, 2, c.frames));
        ASSERT_TRUE(out.ok()) << c.why;
        EXPECT_EQ(out->audio.rate, kProjectRate);
        ASSERT_EQ(out->audio.channels.size(), 2u);
        EXPECT_EQ(out->audio.channels[0].size(), c.target) << c.why;
        EXPECT_EQ(out->audio.channels[1].size(), c.target) << c.why;
        EXPECT_GE(out->length_adjustment, 0) << c.why;
        EXPECT_LE(out->length_adjustment, 1) << c.why;
    }
}

TEST(Resample, ProjectRateIsCopiedUnchanged) {
    Audio in = sine(kProjectRate, 440.0, 0.5, 1000);
    auto out = to_project_rate(in);
    ASSERT_TRUE(out.ok());
    // No filter runs at this rate, so the samples must be identical and the delay, adjustment and
    // residual exactly zero.
    EXPECT_EQ(out->audio.channels, in.channels);
    EXPECT_EQ(out->delay_compensated, 0u);
    EXPECT_EQ(out->length_adjustment, 0);
    EXPECT_EQ(out->alignment_residual, 0.0);
    EXPECT_TRUE(out->within_target);
}

// A sine converted must equal the same sine sampled at 48 kHz: gain, phase
// and timing all at once. The edges are left out (the clip starts abruptly).
TEST(Resample, SinesMatchTheirIdealProjectRateSamples) {
    struct Case { std::uint32_t rate; double hz; };
    const Case cases[] = {{44100, 997.0}, {44100, 15000.0}, {96000, 19000.0}, {8000, 3000.0}, {22050, 50.0}};
    for (const Case& c : cases) {
        // Half a second, which gives 24000 output samples, of which 16000 are compared.
        const std::size_t frames = c.rate / 2;
        auto out = to_project_rate(sine(c.rate, c.hz, 0.9, frames));
        ASSERT_TRUE(out.ok());
        // Unlike the plain copy at 48 kHz, a filtered conversion has a delay to take out. If it
        // were left in, the phase would be off and the comparison below would fail.
        EXPECT_GT(out->delay_compensated, 0u);
        const auto& x = out->audio.channels[0];
        double worst = 0.0;
        for (std::size_t i = 4000; i + 4000 < x.size(); ++i) {
            const double ideal = 0.9 * std::sin(2.0 * std::numbers::pi * c.hz * double(i) / kProjectRate);
            worst = std::max(worst, std::fabs(x[i] - ideal));
        }
        EXPECT_LT(worst, 2e-5) << c.rate << " Hz, tone " << c.hz;
    }
}

// A source given up with room to spare is converted within its own
// buffers, chunk by chunk from the end when the clip grows: the samples must
// be those of a conversion into fresh buffers, to the bit.
TEST(Resample, ConversionWithinTheSourceBuffersEqualsConversionIntoNewOnes) {
    for (std::uint32_t rate : {8000u, 44100u, 44056u, 47952u, 44101u, 48048u, 96000u}) {
        const std::size_t frames = rate / 3 + 17;
        Audio in = sine(rate, 1234.5, 0.7, frames);
        in.channels.push_back(sine(rate, 17000.0, 0.3, frames).channels[0]);
        // A single full-scale sample adds content at all frequencies and makes the second channel
        // differ from the first beyond its tone.
        in.channels[1][frames / 2] = -1.0f;
        auto fresh = to_project_rate(in);
        ASSERT_TRUE(fresh.ok()) << rate;

        // A separate copy, since this one is handed over while the reference conversion reads the
        // other.
        Audio given = in;
        std::vector<const float*> buffers;
        for (auto& ch : given.channels) {
            // Room for the converted length: the division rounds down, and the 2 covers that and
            // the rounding up. At 96 kHz the clip shrinks, so its buffer is already large enough.
            // The address is taken after reserve(), which may move the buffer.
            ch.reserve(frames * kProjectRate / rate + 2);
            buffers.push_back(ch.data());
        }
        auto within = to_project_rate(std::move(given));
        ASSERT_TRUE(within.ok()) << rate;
        ASSERT_EQ(within->audio.channels.size(), 2u);
        for (std::size_t c = 0; c < 2; ++c) {
            // Moving a vector keeps its storage, so an equal address shows that the result was
            // written where the source lay, with no new allocation.
            EXPECT_EQ(within->audio.channels[c].data(), buffers[c]) << rate << " channel " << c;
            EXPECT_EQ(within->audio.channels[c], fresh->audio.channels[c]) << rate << " channel " << c;
        }
        EXPECT_EQ(within->delay_compensated, fresh->delay_compensated);
        EXPECT_EQ(within->length_adjustment, fresh->length_adjustment);
    }
}

// Frames cut out of a source's conversion are made, bit for bit and with
// the same figures, from the source frames source_range() names alone: at
// the start, in the middle, across the last block, one frame, past the end.
// Noise, so that every block's input and its neighbours' shares count.
TEST(Resample, ARangeOfTheSourceConvertsToTheSameFramesAsTheWhole) {
    for (std::uint32_t rate : {8000u, 22050u, 44100u, 44101u, 48000u, 96000u, 192000u}) {
        const std::size_t frames = rate + rate / 7 + 5; // 1.14 s
        Audio whole_source = silence(rate, 2, frames);
        std::uint32_t seed = rate;
        for (auto& channel : whole_source.channels)
            for (float& v : channel) {
                // A fixed recurrence that wraps modulo 2^32, so each run sees the same noise. The
                // seed carries on from the first channel into the second, which makes them differ.
                seed = seed * 1664525u + 1013904223u;
                // The top 24 bits fit a float exactly, giving values from -0.5 up to but not
                // including 0.5.
                v = float(seed >> 8) / float(1u << 24) - 0.5f;
            }
        auto whole = to_project_rate(whole_source);
        ASSERT_TRUE(whole.ok()) << rate;
        const std::uint64_t target = whole->audio.frames();
        struct Window {
            std::uint64_t first, count;
        };
        // Windows count output frames, and the target is about 54860 of them. The one at target -
        // 5000 asks for 9000 and gets 5000; the one at target + 10 gets none, like the window of
        // zero frames.
        for (const Window w : {Window{0, 4800}, Window{30001, 12345}, Window{target - 700, 700},
                               Window{target - 5000, 9000}, Window{24000, 1}, Window{target + 10, 100},
                               Window{0, target}, Window{12000, 0}}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, frames " + std::to_string(w.first) + "+" +
                         std::to_string(w.count));
            // Maps a window of output frames to the source frames needed to make it, including
            // what the filter reaches for on either side.
            auto range = source_range(rate, frames, w.first, w.count);
            ASSERT_TRUE(range.ok()) << range.error().message;
            EXPECT_LE(range->first + range->count, frames);
            // Checked by itself as well, because first + count could wrap and still look small.
            EXPECT_LE(range->count, frames);
            Audio part = silence(rate, 2, range->count);
            for (std::size_t c = 0; c < 2; ++c)
                std::copy_n(whole_source.channels[c].begin() + static_cast<std::ptrdiff_t>(range->first),
                            range->count, part.channels[c].begin());
            // The part alone does not tell where it lies, so the call also takes its range, the
            // length of the full source and the window wanted.
            auto cut = to_project_rate(std::move(part), *range, frames, w.first, w.count);
            ASSERT_TRUE(cut.ok()) << cut.error().message;
            // Clamps the window to the converted length, which turns a start past the end into an
            // empty expectation.
            const std::uint64_t begin = std::min(w.first, target), end = std::min(w.first + w.count, target);
            for (std::size_t c = 0; c < 2; ++c) {
                const auto& all = whole->audio.channels[c];
                const std::vector<float> expected(all.begin() + static_cast<std::ptrdiff_t>(begin),
                                                  all.begin() + static_cast<std::ptrdiff_t>(end));
                EXPECT_TRUE(cut->audio.channels[c] == expected) << "channel " << c;
            }
            EXPECT_EQ(cut->audio.rate, kProjectRate);
            EXPECT_EQ(cut->delay_compensated, whole->delay_compensated);
            EXPECT_EQ(cut->length_adjustment, whole->length_adjustment);
            EXPECT_EQ(cut->alignment_residual, whole->alignment_residual);
        }
    }
}

TEST(Resample, ChannelsStaySeparate) {
    Audio in = sine(44100, 1000.0, 0.5, 10000);
    in.channels.push_back(std::vector<float>(10000, 0.0f));
    auto out = to_project_rate(in);
    ASSERT_TRUE(out.ok());
    // Exact zero: even rounding noise leaking from the sine in the other channel would fail.
    for (float v : out->audio.channels[1]) ASSERT_EQ(v, 0.0f);
}

TEST(Resample, RefusesWhatItCannotConvert) {
    struct Case { const char* why; std::uint32_t rate; };
    // Nothing cancels in 1048573:48000, and 2^31 only reduces to 16777216:375. At rate 1 each
    // source frame would become 48000 output samples.
    const Case cases[] = {
        {"rate 0", 0},
        {"a prime ratio too long for one transform", 1048573},
        {"a ratio too long for one transform", 2147483648u},
        {"a kernel too long for one transform", 1},
    };
    for (const Case& c : cases) {
        auto out = to_project_rate(silence(c.rate, 1, 100));
        ASSERT_FALSE(out.ok()) << c.why;
        EXPECT_EQ(out.error().code, ErrorCode::E_RESAMPLE) << c.why;
        EXPECT_FALSE(out.error().message.empty()) << c.why;
    }
    EXPECT_EQ(calibrate(0).error().message, "calibrare imposibilă");
}

TEST(Resample, ChannelsShorterThanTheFirstAreRefused) {
    Audio in = silence(44100, 2, 100);
    // One frame of difference is enough to be refused; channels must share one length.
    in.channels[1].resize(99);
    auto out = to_project_rate(in);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().code, ErrorCode::E_RESAMPLE);
}

TEST(Resample, EmptyAudioConvertsToEmptyAudio) {
    // No channels and one channel without frames are separate cases, and the channel count is kept
    // in both.
    auto none = to_project_rate(silence(44100, 0, 0));
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->audio.channels.empty());
    auto empty = to_project_rate(silence(44100, 1, 0));
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->audio.channels[0].empty());
}

} // namespace
} // namespace zuvo
