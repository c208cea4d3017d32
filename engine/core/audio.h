#pragma once
// The engine's in-memory audio: planar 32-bit float channels of equal
// length, full scale ±1.0, and their sample rate.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zuvo {

struct Audio {
    std::vector<std::vector<float>> channels;
    std::uint32_t rate = 0;

    std::size_t frames() const { return channels.empty() ? 0 : channels.front().size(); }
};

// The project rate: every position on the timeline counts samples at it.
inline constexpr std::uint32_t kProjectRate = 48000;

} // namespace zuvo
