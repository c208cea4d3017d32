#include <cstdint>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "base/samples.h"

namespace zuvo::app {
namespace {

// The engine's conversion to the project rate: nearest sample, halves up
// (a 40517-frame file at 44.1 kHz renders as 44100 samples, not 44101).
TEST(Samples, FramesAtProjectRateRoundAsTheEngineConverts) {
    const struct {
        std::int64_t frames;
        std::uint32_t rate;
        std::optional<SampleCount> samples;
    } cases[] = {
        {48000, 48000, 48000},
        {0, 44100, 0},
        {44100, 44100, 48000},
        {40517, 44100, 44100}, // 44100.14
        {1, 44100, 1},         // 1.09
        {1, 96000, 1},         // 0.5: halves up
        {5, 96000, 3},         // 2.5
        {std::int64_t{1} << 40, 48000, SampleCount{1} << 40},
        {48000, 0, std::nullopt},
        {-1, 48000, std::nullopt},
        {std::numeric_limits<std::int64_t>::max(), 1, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(framesAtProjectRate(c.frames, c.rate), c.samples) << c.frames << " at " << c.rate;
}

} // namespace
} // namespace zuvo::app
