/*
 * Tests the path from a dialogue bus to a ducking curve: detect_speech() turns channels into a
 * mask of speech samples, and duck_envelope() turns such a mask into an amount between 0 and 1 per
 * sample. Detector input is built from runs of 10 ms tone levels, so the frames expected to be
 * active can be worked out by hand. The envelope tests skip detection and write their masks
 * directly. Times are checked in samples at 48 kHz, many to the exact float.
 */
#include "core/speech.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace zuvo::master {
namespace {

using Channels = std::vector<std::vector<float>>;

// A 1 kHz tone whose level is set per 10 ms half-frame (frame energies in
// dB; 48 samples a period, so every half-frame starts at a zero crossing).
Channels tone_levels(const std::vector<double>& half_frame_db) {
    std::vector<float> mono;
    for (double db : half_frame_db) {
        // A sine's mean energy is 3.0103 dB below that of its peak, so the level is raised by that
        // much. For -10 dB the amplitude is 0.447, and 0.447 squared over 2 is 0.1, which is -10
        // dB again.
        const double amp = std::pow(10.0, (db + 3.0103) / 20.0);
        // Levels under -150 dB become true zeros, not a very faint tone.
        for (int k = 0; k < 480; ++k)
            mono.push_back(db < -150 ? 0.0f : static_cast<float>(amp * std::sin(2 * std::numbers::pi * k / 48.0)));
    }
    return {mono, mono};
}

// Expands runs into one level per half-frame: {{2, -80}, {2, -10}} becomes -80, -80, -10, -10.
std::vector<double> halves(std::initializer_list<std::pair<int, double>> runs) {
    std::vector<double> out;
    for (auto [count, db] : runs) out.insert(out.end(), count, db);
    return out;
}

TEST(Percentile, PicksTheRoundedIndexOfTheSortedCopy) {
    // The index is p * (n - 1), rounded with halves away from zero: 0.1 over six values gives 0.5
    // and so index 1, where rounding to even would give 0.
    const struct {
        std::vector<double> values;
        double p;
        double want;
        const char* why;
    } cases[] = {
        {{3, 1, 2}, 0.5, 2, "index 1 of [1 2 3]"},
        {{5, 4, 3, 2, 1, 0}, 0.1, 1, "0.5 rounds away from zero to index 1"},
        {{5, 4, 3, 2, 1, 0}, 0.3, 2, "1.5 rounds to index 2"},
        {{5, 4, 3, 2, 1, 0}, 0.95, 5, "4.75 rounds to the last index"},
        {{-7}, 0.95, -7, "one value"},
    };
    for (const auto& c : cases) EXPECT_EQ(percentile(c.values, c.p), c.want) << c.why;
}

TEST(DetectSpeech, RefusesShortSilentAndSteadyMaterial) {
    // The fixed seed repeats the same noise on each run.
    std::mt19937 gen(1);
    std::normal_distribution<float> dist(0.0f, 0.1f);
    Channels noise(2, std::vector<float>(48000 * 3));
    for (auto& c : noise)
        for (auto& x : c) x = dist(gen);
    // Five times the amplitude is 14 dB more. Refusing both levels shows that loudness alone does
    // not count as speech; the level has to vary over time.
    Channels loud_noise = noise;
    for (auto& c : loud_noise)
        for (auto& x : c) x *= 5.0f;

    const struct {
        const char* name;
        Channels bus;
    } cases[] = {
        {"no channels", {}},
        {"1919 samples", Channels(2, std::vector<float>(1919, 0.3f))},
        {"1920 samples: three frames, no run of five", tone_levels(halves({{2, -80}, {2, -10}}))},
        {"digital silence", Channels(2, std::vector<float>(48000, 0.0f))},
        {"steady noise", noise},
        {"steady loud noise", loud_noise},
    };
    for (const auto& c : cases) EXPECT_FALSE(detect_speech(c.bus).has_value()) << c.name;
}

TEST(DetectSpeech, RunsShorterThanFiveFramesAreDropped) {
    // Loud half-frames [a, b) over a -30 dB floor make frames a-1 .. b-1
    // active (b - a + 1 frames): on = p10 + 9 = -21 dB, above the high-pass
    // filter's ringing after the burst.
    const auto four = detect_speech(tone_levels(halves({{20, -30}, {3, -10}, {20, -30}})));
    EXPECT_FALSE(four.has_value());

    // One more loud half-frame than before, which lifts the run to the minimum of five frames.
    const auto five = detect_speech(tone_levels(halves({{20, -30}, {4, -10}, {20, -30}})));
    ASSERT_TRUE(five.has_value());
    EXPECT_EQ(five->segments, 1u);
    // Frames 19..23 active: marked from 480*19 + 240 to 480*24 + 719.
    const std::size_t from = 480 * 19 + 240, to = 480 * 24 + 720;
    for (std::size_t j = 0; j < five->mask.size(); ++j)
        ASSERT_EQ(five->mask[j], (j >= from && j < to) ? 1 : 0) << j;
    // The ratio is the marked share of the bus: 2880 of 21120 samples, about 0.136.
    EXPECT_DOUBLE_EQ(five->ratio, static_cast<double>(to - from) / (44 * 480));
}

TEST(DetectSpeech, HysteresisKeepsAndRefusesTheMiddleBand) {
    // Floor -80, speech -10: on = max(-71, -40, -60) = -40, off = -43; -41.5
    // lies between them.
    const auto speech = detect_speech(tone_levels(
        halves({{60, -80}, {30, -10}, {30, -41.5}, {30, -80}, {30, -41.5}, {60, -80}})));
    ASSERT_TRUE(speech.has_value());
    EXPECT_EQ(speech->segments, 1u);
    // Reads the mask in the middle of half-frame h. The indices used below lie 15 half-frames into
    // their 30 half-frame runs, well away from the edges where the detector switches.
    auto at_half = [&](int h) { return speech->mask[480 * h + 240]; };
    EXPECT_EQ(at_half(75), 1) << "speech";
    EXPECT_EQ(at_half(105), 1) << "middle band after speech stays active";
    EXPECT_EQ(at_half(135), 0) << "floor";
    EXPECT_EQ(at_half(165), 0) << "middle band after the floor stays inactive";
}

TEST(DuckEnvelope, DefaultShapeAroundOneRun) {
    // The default times come to 1920 samples of attack (40 ms), 14400 of hold (300 ms) and 33600
    // of release (700 ms). The attack is placed before the run, so the amount is already full at
    // sample s.
    const std::size_t n = 100000, s = 10000, e = 20000;
    std::vector<std::uint8_t> mask(n, 0);
    std::fill(mask.begin() + s, mask.begin() + e, 1);
    const auto amount = duck_envelope(mask, DuckSpec{});
    ASSERT_EQ(amount.size(), n);

    EXPECT_EQ(amount[s - 1921], 0.0f);
    EXPECT_EQ(amount[s - 1920], 0.0f) << "w = 0 at the start of the attack";
    EXPECT_GT(amount[s - 1919], 0.0f);
    const float w = 1919.0f / 1920.0f;
    // The attack follows w * w * (3 - 2w), with w growing by 1/1920 per sample. The comparison is
    // exact, so the expected value has to be computed in float as well.
    EXPECT_EQ(amount[s - 1], w * w * (3.0f - 2.0f * w));
    for (std::size_t j = s; j < e + 14400; ++j) ASSERT_EQ(amount[j], 1.0f) << j;
    const float pi = std::numbers::pi_v<float>;
    // The release is half a cosine whose first sample is already one step down, at 1/33600. Step
    // 33600 therefore falls at offset 33599 and is exactly 0, where the last loop starts.
    EXPECT_EQ(amount[e + 14400], 0.5f * (1.0f + std::cos(pi * 1.0f / 33600.0f)));
    EXPECT_GT(amount[e + 14400 + 33000], 0.0f);
    for (std::size_t j = e + 14400 + 33599; j < n; ++j) ASSERT_EQ(amount[j], 0.0f) << "after the release " << j;
    for (std::size_t j = s - 1920; j + 1 < s; ++j) ASSERT_LE(amount[j], amount[j + 1]);
}

TEST(DuckEnvelope, EdgesAndZeroTimes) {
    // A run 100 samples into the bus: sample 0 takes w = (A - s) / A.
    std::vector<std::uint8_t> mask(60000, 0);
    std::fill(mask.begin() + 100, mask.begin() + 200, 1);
    const auto early = duck_envelope(mask, DuckSpec{});
    // The attack would have begun 1820 samples before the bus does, so the curve starts partway
    // up: w is 1820 / 1920, and the amount is about 0.992.
    const float w = (1920.0f - 100.0f) / 1920.0f;
    EXPECT_EQ(early[0], w * w * (3.0f - 2.0f * w));

    // Zero attack and release act as one sample (no ramp at all); zero hold
    // starts the release right after the run.
    DuckSpec sharp;
    sharp.attack_ms = 0.0f;
    sharp.hold_ms = 0.0f;
    sharp.release_ms = 0.0f;
    const auto exact = duck_envelope(mask, sharp);
    for (std::size_t j = 0; j < mask.size(); ++j) ASSERT_EQ(exact[j], static_cast<float>(mask[j])) << j;

    DuckSpec no_hold;
    // A negative hold counts as none. Sample 1200 is then 1001 steps into the release, at about
    // 0.998, while the default hold would last until sample 14600.
    no_hold.hold_ms = -5.0f;
    const auto released = duck_envelope(mask, no_hold);
    EXPECT_EQ(released[199], 1.0f);
    EXPECT_LT(released[1200], 1.0f) << "released, not held";
    EXPECT_GT(released[1200], 0.99f);
    EXPECT_EQ(early[1200], 1.0f) << "held by default";

    // A release that runs past the end of the bus is cut there.
    std::vector<std::uint8_t> tail(5000, 0);
    // The run ends with the bus, leaving no room for a hold or a release; the curve must keep the
    // length of the mask.
    std::fill(tail.begin() + 4000, tail.end(), 1);
    const auto cut = duck_envelope(tail, DuckSpec{});
    ASSERT_EQ(cut.size(), 5000u);
    EXPECT_EQ(cut.back(), 1.0f);
}

TEST(DuckEnvelope, TimesLongerThanAnyBusSaturate) {
    std::vector<std::uint8_t> mask(60000, 0);
    std::fill(mask.begin() + 100, mask.begin() + 200, 1);
    // In samples the first hold is about 1.848e19, more than 64 bits can count. The second
    // overflows a float once multiplied by 48, and the third is infinite from the start.
    for (float hold : {3.85e17f, 3.4e38f, std::numeric_limits<float>::infinity()}) {
        DuckSpec spec;
        spec.hold_ms = hold;
        const auto amount = duck_envelope(mask, spec);
        ASSERT_EQ(amount.size(), mask.size());
        for (std::size_t j = 100; j < amount.size(); ++j) ASSERT_EQ(amount[j], 1.0f) << "held to the end " << hold;
    }
    DuckSpec slow;
    slow.release_ms = std::numeric_limits<float>::infinity();
    // With the default release the amount would be 0 from sample 48199 on, so a 1 at the last
    // sample, 59999, comes from the endless release.
    const auto released = duck_envelope(mask, slow);
    EXPECT_EQ(released.back(), 1.0f) << "a release without end never lets go within the bus";
}

} // namespace
} // namespace zuvo::master
