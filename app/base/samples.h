// The project's sample rate, and the types of sample positions and counts.
// A project's positions, lengths and fades, its mix, the players and the
// time line all count samples at this one rate.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

namespace zuvo::app {

inline constexpr int kProjectRateHz = 48000;

// A position on the project's time line in samples; may be negative.
using SamplePos = std::int64_t;
// A number of samples, as a length or a fade.
using SampleCount = std::int64_t;

// `frames` of a file at `rateHz` as project samples, as the engine converts
// them: rounded to the nearest sample, halves up. None for an unknown rate,
// a negative length or more samples than a count holds.
inline std::optional<SampleCount> framesAtProjectRate(std::int64_t frames, std::uint32_t rateHz) {
    if (rateHz == 0 || frames < 0) return std::nullopt;
    const unsigned __int128 samples = (static_cast<unsigned __int128>(frames) * kProjectRateHz + rateHz / 2) / rateHz;
    if (samples > static_cast<unsigned __int128>(std::numeric_limits<SampleCount>::max())) return std::nullopt;
    return SampleCount(samples);
}

} // namespace zuvo::app
