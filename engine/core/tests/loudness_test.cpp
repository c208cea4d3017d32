#include "core/loudness.h"

#include "reference_meter.h"

#include "core/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>

namespace zuvo::loudness {
namespace {

using Channel = std::vector<float>;

Channel sine(double hz, double dbfs, std::size_t frames, double phase_deg = 0.0) {
    Channel out(frames);
    const double amp = std::pow(10.0, dbfs / 20.0);
    const double phase = phase_deg * std::numbers::pi / 180.0;
    for (std::size_t k = 0; k < frames; ++k)
        out[k] = static_cast<float>(amp * std::sin(2.0 * std::numbers::pi * hz * k / 48000.0 + phase));
    return out;
}

Channel noise(std::size_t frames, double rms, unsigned seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> dist(0.0, rms);
    Channel out(frames);
    for (auto& x : out) x = static_cast<float>(dist(gen));
    return out;
}

Channel concat(std::initializer_list<Channel> parts) {
    Channel out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Four passes of a 2nd-order Butterworth low-pass at 16 kHz: broadband
// programme material with an ordinary top end.
Channel lowpass(Channel x) {
    const double b0 = 0.46515307716504645, b1 = 0.9303061543300929, b2 = b0;
    const double a1 = 0.6202041028867284, a2 = 0.24040820577345745;
    for (int pass = 0; pass < 4; ++pass) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (auto& v : x) {
            const double y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1, x1 = v, y2 = y1, y1 = y;
            v = static_cast<float>(y);
        }
    }
    return x;
}

std::size_t seconds(double s) { return static_cast<std::size_t>(std::llround(s * 48000.0)); }

// The gating rule written out literally: full K-weighted copies and full
// running sums, as a check on the hop-boundary bookkeeping of the meter.
std::optional<double> literal_lufs(const Channels& channels) {
    const std::size_t n = channels.front().size();
    if (n < 19200) return std::nullopt;
    std::vector<std::vector<double>> sums;
    for (const auto& ch : channels) {
        const auto y = k_weight(ch);
        std::vector<double> p(n + 1, 0.0);
        for (std::size_t k = 1; k <= n; ++k) p[k] = p[k - 1] + y[k - 1] * y[k - 1];
        sums.push_back(std::move(p));
    }
    std::vector<double> z;
    for (std::size_t j = 0; j + 19200 <= n; j += 4800) {
        double zj = 0.0;
        for (const auto& p : sums) zj += (p[j + 19200] - p[j]) / 19200.0;
        z.push_back(zj);
    }
    auto lufs = [](double v) { return 10.0 * std::log10(v) - 0.691; };
    double s = 0.0;
    int c = 0;
    for (double v : z)
        if (v > 0.0 && lufs(v) > -70.0) s += v, ++c;
    if (c == 0) return std::nullopt;
    const double gate = lufs(s / c) - 10.0;
    double s2 = 0.0;
    int c2 = 0;
    for (double v : z)
        if (v > 0.0 && lufs(v) > -70.0 && lufs(v) > gate) s2 += v, ++c2;
    if (c2 == 0) return std::nullopt;
    return lufs(s2 / c2);
}

// The per-frame true peak written out with explicit bounds checks.
std::vector<double> literal_true_peaks(const Channels& channels) {
    auto i0 = [](double x) {
        double sum = 1.0, term = 1.0;
        for (int k = 2; k <= 78; k += 2) {
            const double q = x / k;
            term = term * (q * q);
            sum += term;
        }
        return sum;
    };
    double taps[3][24];
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < 24; ++i) {
            const double t = 0.25 * (p + 1) - (i - 11);
            const double sinc = std::abs(t) < 1e-12 ? 1.0 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
            const double u = t / 12.0;
            taps[p][i] = sinc * (std::abs(u) >= 1.0 ? 0.0 : i0(9.0 * std::sqrt(1.0 - u * u)) / i0(9.0));
        }
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(channels.front().size());
    std::vector<double> out(n, 0.0);
    for (const auto& x : channels)
        for (std::ptrdiff_t a = 0; a < n; ++a) {
            double q = std::abs(static_cast<double>(x[a]));
            for (auto& tap : taps) {
                double r = 0.0;
                for (int i = 0; i < 24; ++i) {
                    const std::ptrdiff_t at = a + i - 11;
                    if (at >= 0 && at < n) r += tap[i] * static_cast<double>(x[at]);
                }
                q = std::max(q, std::abs(r));
            }
            if (q > out[a]) out[a] = q;
        }
    return out;
}

TEST(Loudness, BlockCountFollowsLength) {
    // 19199 frames hold no block; 19200 one; 24000 two (at 0 and 4800).
    EXPECT_FALSE(integrated_lufs({noise(19199, 0.1, 1)}).has_value());

    // One block: the value is the block's own loudness.
    const Channel one = noise(19200, 0.1, 2);
    const auto y = k_weight(one);
    double sq = 0.0;
    for (double v : y) sq += v * v;
    EXPECT_DOUBLE_EQ(*integrated_lufs({one}), 10.0 * std::log10(sq / 19200.0) - 0.691);

    // Two blocks of different loudness: the result is the mean of both powers.
    const Channel two = concat({noise(4800, 0.3, 3), noise(19200, 0.05, 4)});
    const auto y2 = k_weight(two);
    double a = 0.0, b = 0.0;
    for (std::size_t k = 0; k < 19200; ++k) a += y2[k] * y2[k];
    for (std::size_t k = 4800; k < 24000; ++k) b += y2[k] * y2[k];
    EXPECT_NEAR(*integrated_lufs({two}), 10.0 * std::log10((a + b) / 2.0 / 19200.0) - 0.691, 1e-9);
}

TEST(Loudness, MatchesLiteralGatingOnAwkwardLengths) {
    const struct {
        const char* name;
        Channels channels;
    } cases[] = {
        {"one block", {noise(19200, 0.2, 5), noise(19200, 0.1, 6)}},
        {"partial last hop", {noise(19200 + 4799, 0.2, 7), noise(19200 + 4799, 0.2, 8)}},
        {"relative gate drops quiet part",
         {concat({noise(seconds(3), 0.3, 9), noise(seconds(3.3), 0.003, 10)}),
          concat({noise(seconds(3), 0.3, 11), noise(seconds(3.3), 0.003, 12)})}},
        {"short right channel counts as zeros", {noise(50000, 0.2, 13), noise(30000, 0.2, 14)}},
    };
    for (const auto& c : cases) {
        Channels padded = c.channels;
        for (auto& ch : padded) ch.resize(padded.front().size(), 0.0f);
        const auto got = integrated_lufs(c.channels);
        const auto want = literal_lufs(padded);
        ASSERT_EQ(got.has_value(), want.has_value()) << c.name;
        EXPECT_DOUBLE_EQ(*got, *want) << c.name;
    }
}

TEST(Loudness, SilenceAndVeryQuietMaterialHaveNoValues) {
    const Channels silence{Channel(96000, 0.0f), Channel(96000, 0.0f)};
    EXPECT_FALSE(integrated_lufs(silence).has_value());
    EXPECT_EQ(sample_peak(silence), 0.0);
    EXPECT_EQ(true_peak(silence), 0.0);
    const Levels levels = measure_levels(silence);
    EXPECT_FALSE(levels.integrated_lufs || levels.true_peak_dbtp || levels.sample_peak_dbfs);

    // Every block around -80 LUFS: under the absolute gate, so absent.
    EXPECT_FALSE(integrated_lufs({sine(1000, -80, 96000), sine(1000, -80, 96000)}).has_value());
    EXPECT_FALSE(integrated_lufs({}).has_value());
    EXPECT_EQ(sample_peak({}), 0.0);
    EXPECT_TRUE(true_peak_per_sample({}).empty());
}

TEST(Loudness, ChannelsAreWeightedEquallyAndSummed) {
    const Channel x = noise(seconds(5), 0.1, 15);
    const double both = *integrated_lufs({x, x});
    const double left = *integrated_lufs({x, Channel(x.size(), 0.0f)});
    EXPECT_NEAR(both - left, 10.0 * std::log10(2.0), 1e-9);
}

TEST(Loudness, PublishedReferenceSignals) {
    // Stereo 1 kHz tone programmes with their published integrated loudness
    // (tolerance +-0.1 LU as published).
    const std::size_t s20 = seconds(20), s10 = seconds(10), s60 = seconds(60), s201 = seconds(20.1);
    const struct {
        const char* name;
        Channel tone;
        double lufs;
    } cases[] = {
        {"-23 dBFS, 20 s", sine(1000, -23, s20), -23.0},
        {"-33 dBFS, 20 s", sine(1000, -33, s20), -33.0},
        {"-36/-23/-36 dBFS, 10/60/10 s",
         concat({sine(1000, -36, s10), sine(1000, -23, s60), sine(1000, -36, s10)}), -23.0},
        {"-72/-36/-23/-36/-72 dBFS, 10/10/60/10/10 s",
         concat({sine(1000, -72, s10), sine(1000, -36, s10), sine(1000, -23, s60), sine(1000, -36, s10),
                 sine(1000, -72, s10)}),
         -23.0},
        {"-26/-20/-26 dBFS, 20.1 s each",
         concat({sine(1000, -26, s201), sine(1000, -20, s201), sine(1000, -26, s201)}), -23.0},
    };
    for (const auto& c : cases) EXPECT_NEAR(*integrated_lufs({c.tone, c.tone}), c.lufs, 0.1) << c.name;
}

TEST(Loudness, AgreesWithIndependentMeter) {
    // Where the gating matches BS.1770 (stereo, 48 kHz, material well over a
    // block) the two meters differ only by filter-coefficient rounding.
    const struct {
        const char* name;
        Channels channels;
    } cases[] = {
        {"noise under 16 kHz", {lowpass(noise(seconds(8), 0.1, 20)), lowpass(noise(seconds(8), 0.05, 21))}},
        {"tone and silence",
         {concat({sine(440, -12, seconds(4)), Channel(seconds(4), 0.0f)}),
          concat({sine(440, -18, seconds(4)), Channel(seconds(4), 0.0f)})}},
        {"bursts under the relative gate",
         {concat({noise(seconds(2), 0.3, 22), noise(seconds(3), 0.001, 23), noise(seconds(2.05), 0.2, 24)}),
          concat({noise(seconds(2), 0.3, 25), noise(seconds(3), 0.001, 26), noise(seconds(2.05), 0.2, 27)})}},
        {"low tone", {sine(50, -6, seconds(6)), sine(50, -6, seconds(6), 90)}},
    };
    for (const auto& c : cases) {
        const auto ref = testing::reference_levels(c.channels);
        EXPECT_NEAR(*integrated_lufs(c.channels), ref.integrated_lufs, 0.01) << c.name;
        // The interpolators differ (24-tap Kaiser here), so the true peaks
        // agree only within a few hundredths of a dB on broadband material.
        EXPECT_NEAR(20.0 * std::log10(true_peak(c.channels)), ref.true_peak_dbtp, 0.15) << c.name;
    }
}

TEST(TruePeak, PublishedReferenceTones) {
    // Tones whose samples miss the waveform's crest; the published expected
    // true peak is the tone's amplitude, +0.2/-0.4 dB.
    const struct {
        double hz, dbfs, phase_deg;
    } cases[] = {
        {12000, -6.02, 45}, {12000, -6.02, 60}, {6000, -6.02, 67.5}, {6000, -6.02, 60}, {12000, 3.0, 45},
    };
    for (const auto& c : cases) {
        // The abrupt start and end of a tone ring in any interpolator, so
        // only the steady middle is read.
        const Channel tone = sine(c.hz, c.dbfs, seconds(1), c.phase_deg);
        const auto per = true_peak_per_sample({tone, tone});
        const double dbtp = 20.0 * std::log10(*std::max_element(per.begin() + 1000, per.end() - 1000));
        EXPECT_LE(dbtp, c.dbfs + 0.2) << c.hz << " Hz at " << c.phase_deg;
        EXPECT_GE(dbtp, c.dbfs - 0.4) << c.hz << " Hz at " << c.phase_deg;
        EXPECT_GT(dbtp, 20.0 * std::log10(sample_peak({tone})) + 0.2) << "samples miss the crest";
    }
}

TEST(TruePeak, PerFrameValuesFollowTheKernelAtEdgesAndBlockBorders) {
    // A lone full-scale sample gives exactly 1.0 at its own frame.
    Channel impulse(200, 0.0f);
    impulse[100] = 1.0f;
    const auto per = true_peak_per_sample({impulse});
    EXPECT_EQ(per[100], 1.0);
    EXPECT_LT(per[99], 1.0);
    EXPECT_GT(per[99], 0.5);

    // Random material across block borders and with samples at both ends:
    // equal to the literal sum with zeros outside the signal.
    const Channels stereo{noise(5003, 0.3, 30), noise(5003, 0.3, 31)};
    EXPECT_EQ(true_peak_per_sample(stereo), literal_true_peaks(stereo));
    Channel edge(40, 0.0f);
    edge.front() = 0.9f;
    edge.back() = -0.7f;
    EXPECT_EQ(true_peak_per_sample({edge}), literal_true_peaks({edge}));

    // Never under the sample peak, and true_peak is the list's maximum.
    const auto list = true_peak_per_sample(stereo);
    double most = 0.0;
    for (std::size_t a = 0; a < list.size(); ++a) {
        EXPECT_GE(list[a], std::abs(static_cast<double>(stereo[0][a])));
        most = std::max(most, list[a]);
    }
    EXPECT_EQ(true_peak(stereo), most);
    EXPECT_GE(true_peak(stereo), sample_peak(stereo));
}

TEST(Loudness, NaNSamplesNeverWinAPeak) {
    Channel x(100, 0.25f);
    x[10] = std::nanf("");
    EXPECT_EQ(sample_peak({x}), 0.25);
}

TEST(Levels, ConvertsPresentValuesToDecibels) {
    const Channel tone = sine(997, -20, seconds(2));
    const Levels levels = measure_levels({tone, tone});
    ASSERT_TRUE(levels.integrated_lufs && levels.true_peak_dbtp && levels.sample_peak_dbfs);
    EXPECT_NEAR(*levels.sample_peak_dbfs, -20.0, 0.01);
    EXPECT_NEAR(*levels.true_peak_dbtp, -20.0, 0.01);
    EXPECT_NEAR(*levels.integrated_lufs, -20.0, 0.1);

    // Material under one block still has its peaks.
    const Levels short_one = measure_levels({sine(997, -6, 1000)});
    EXPECT_FALSE(short_one.integrated_lufs);
    EXPECT_TRUE(short_one.true_peak_dbtp && short_one.sample_peak_dbfs);
}

// The measurement tells its frames as it goes: the loudness filters, which
// run first and each over a whole channel, tell theirs a few milliseconds
// at a time rather than leaving the time they take untold; all the tellings
// add up to the frames; the sample peak found in the true peak's runs is
// the whole signal's.
TEST(Levels, TheMeasurementTellsItsFramesAsTheFiltersGo) {
    const std::size_t before = parallel_threads();
    set_parallel_threads(1); // the jobs in their order: the filters first
    Channel left = sine(997, -20, seconds(120)), right = sine(440, -12, seconds(120));
    right[seconds(77)] = -0.9f;
    std::vector<double> told;
    const Levels levels = measure_levels({left, right}, [&](double frames) { told.push_back(frames); });
    set_parallel_threads(before);

    const double frames = static_cast<double>(left.size());
    double sum = 0.0;
    for (double t : told) sum += t;
    EXPECT_NEAR(sum, frames, 1e-6 * frames);
    // The true peak's runs of 65 536 frames tell 88 times; each filter
    // tells a few seconds of frames at a time besides.
    EXPECT_GE(told.size(), 88u + 2 * 15u) << "the filters tell nothing until they are done";
    EXPECT_LE(*std::max_element(told.begin(), told.end()), 0.01 * frames);
    ASSERT_TRUE(levels.sample_peak_dbfs);
    EXPECT_EQ(*levels.sample_peak_dbfs, 20.0 * std::log10(sample_peak({left, right})));
}

// The streamed meters give the whole-signal values bit for bit, whatever
// runs of frames they are handed and whatever the length.
TEST(StreamedMeters, EqualTheWholeSignalMeters) {
    struct Case {
        std::size_t frames;
        std::size_t channels;
        std::size_t run; // frames pushed at a time
    } cases[] = {{0, 2, 5}, {1, 2, 1}, {23, 1, 7}, {2048, 2, 2048}, {2059, 2, 1000}, {2060, 2, 4096},
                 {19199, 2, 300}, {19200, 2, 19200}, {50000, 2, 1}, {123457, 2, 65536}, {123457, 3, 777}};
    for (const Case& c : cases) {
        Channels ch;
        for (std::size_t i = 0; i < c.channels; ++i)
            ch.push_back(concat({noise(c.frames / 2, 0.3, static_cast<unsigned>(i + 1)),
                                 sine(997.0, -3.0, c.frames - c.frames / 2, 30.0 * static_cast<double>(i))}));
        std::vector<double> per_frame;
        TruePeakStream peaks(c.channels, [&](std::size_t first, const double* q, std::size_t count) {
            EXPECT_EQ(first, per_frame.size());
            per_frame.insert(per_frame.end(), q, q + count);
        });
        LoudnessStream lufs(c.channels, c.frames);
        std::vector<const float*> at(c.channels);
        for (std::size_t done = 0; done < c.frames; done += c.run) {
            const std::size_t count = std::min(c.run, c.frames - done);
            for (std::size_t i = 0; i < c.channels; ++i) at[i] = ch[i].data() + done;
            peaks.push(at.data(), count);
            lufs.push(at.data(), count);
        }
        peaks.finish();
        const std::string name = std::to_string(c.frames) + " frames by " + std::to_string(c.run);
        EXPECT_EQ(per_frame, true_peak_per_sample(ch)) << name;
        EXPECT_EQ(lufs.integrated(), integrated_lufs(ch)) << name;
    }
}

} // namespace
} // namespace zuvo::loudness
