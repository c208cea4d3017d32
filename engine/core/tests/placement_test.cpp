/*
 * Checks the three steps that shape a track's samples: pan gains, fades and trimming. The inputs
 * make the effect readable from the output: buffers of ones turn into the gain curve itself, and
 * samples equal to their index show where a trim began. The case tables add the extremes, such as
 * non-finite pans, empty tracks and lengths near UINT64_MAX.
 */
#include "core/placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

namespace zuvo {
namespace {

// Pan lowers only the side it moves away from, linearly: 0.5 gives left 1 - 0.5 = 0.5 and right 1.
// Infinity is not clamped like 2.0 but treated as centre, as NaN is.
TEST(Placement, PanGains) {
    struct Case {
        float pan, left, right;
    } cases[] = {
        {0.0f, 1.0f, 1.0f},  {-1.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 1.0f},
        {0.5f, 0.5f, 1.0f},  {-0.25f, 1.0f, 0.75f}, {2.0f, 0.0f, 1.0f}, // clamped
        {std::nanf(""), 1.0f, 1.0f}, {std::numeric_limits<float>::infinity(), 1.0f, 1.0f},
    };
    for (const auto& c : cases) {
        auto [l, r] = pan_gains(c.pan);
        EXPECT_EQ(l, c.left) << c.pan;
        EXPECT_EQ(r, c.right) << c.pan;
    }
}

Audio ones(std::size_t frames, std::size_t channels = 1) {
    Audio a;
    a.rate = 48000;
    a.channels.assign(channels, std::vector<float>(frames, 1.0f));
    return a;
}

TEST(Placement, FadesShareTheTrackInProportion) {
    struct Case {
        std::size_t frames;
        std::uint64_t in, out, want_in, want_out;
    } cases[] = {
        {200, 300, 100, 150, 50},
        {1000, 300, 100, 300, 100},
        {10, UINT64_MAX, UINT64_MAX, 5, 5}, // the sum does not overflow
        {0, 10, 10, 0, 0},
        {7, 7, 0, 7, 0},
    };
    // Fades that together exceed the track shrink by the same factor: 300 and 100 in 200 frames
    // become 300 * 200 / 400 = 150 and 50. The lengths really used are returned.
    for (const auto& c : cases) {
        Audio a = ones(c.frames);
        auto [fi, fo] = apply_fades(a, c.in, c.out);
        EXPECT_EQ(fi, c.want_in) << c.frames;
        EXPECT_EQ(fo, c.want_out) << c.frames;
    }
    Audio a = ones(1000, 2);
    apply_fades(a, 300, 100);
    for (std::size_t ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(a.channels[ch][0], 0.0f);
        EXPECT_EQ(a.channels[ch][999], 0.0f);
        EXPECT_EQ(a.channels[ch][150], static_cast<float>(0.5 * (1 - std::cos(std::numbers::pi * 150 / 300))));
        // The fade-out mirrors the fade-in, counted back from the last sample.
        EXPECT_EQ(a.channels[ch][999 - 25], static_cast<float>(0.5 * (1 - std::cos(std::numbers::pi * 25 / 100))));
        EXPECT_EQ(a.channels[ch][300], 1.0f);
        EXPECT_EQ(a.channels[ch][899], 1.0f);
    }
}

TEST(Placement, Trim) {
    struct Case {
        std::uint64_t start;
        std::optional<std::uint64_t> len;
        std::size_t frames, want;
        float first;
    } cases[] = {
        {0, std::nullopt, 10, 10, 0.0f}, {3, std::nullopt, 10, 7, 3.0f}, {3, 4, 10, 4, 3.0f},
        {0, 20, 10, 10, 0.0f},           {10, std::nullopt, 10, 0, 0.0f}, {UINT64_MAX, 1, 10, 0, 0.0f},
    };
    for (const auto& c : cases) {
        Audio a;
        a.rate = 48000;
        for (int ch = 0; ch < 2; ++ch) {
            std::vector<float> v(c.frames);
            for (std::size_t k = 0; k < c.frames; ++k)
                v[k] = static_cast<float>(k);
            a.channels.push_back(v);
        }
        // A start at or past the end empties the track, and a length past the end is cut to what
        // is left.
        trim_audio(a, c.start, c.len);
        ASSERT_EQ(a.frames(), c.want) << c.start;
        EXPECT_EQ(a.channels[1].size(), c.want);
        if (c.want > 0) {
            EXPECT_EQ(a.channels[0][0], c.first);
        }
    }
}

} // namespace
} // namespace zuvo
