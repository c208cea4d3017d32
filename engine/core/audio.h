#pragma once
// The engine's in-memory audio: planar 32-bit float channels of equal
// length, full scale ±1.0, and their sample rate.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zuvo {

struct Audio {
    std::vector<std::vector<float>> channels;
    std::uint32_t rate = 0;

    std::size_t frames() const { return channels.empty() ? 0 : channels.front().size(); }
};

// No NaN or infinity among the samples, or in any channel: tested on the
// exponent bits so that the loop vectorises.
inline bool all_finite(std::span<const float> samples) {
    std::uint32_t bad = 0;
    for (float v : samples)
        bad |= (std::bit_cast<std::uint32_t>(v) & 0x7F800000u) == 0x7F800000u;
    return bad == 0;
}

inline bool all_finite(const std::vector<std::vector<float>>& channels) {
    std::uint32_t bad = 0;
    for (const auto& channel : channels)
        for (float v : channel)
            bad |= (std::bit_cast<std::uint32_t>(v) & 0x7F800000u) == 0x7F800000u;
    return bad == 0;
}

// The project rate: every position on the timeline counts samples at it.
inline constexpr std::uint32_t kProjectRate = 48000;

} // namespace zuvo
