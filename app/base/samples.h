// The project's sample rate, and the types of sample positions and counts.
// A project's positions, lengths and fades, its mix, the players and the
// time line all count samples at this one rate.
#pragma once

#include <cstdint>

namespace zuvo::app {

inline constexpr int kProjectRateHz = 48000;

// A position on the project's time line in samples; may be negative.
using SamplePos = std::int64_t;
// A number of samples, as a length or a fade.
using SampleCount = std::int64_t;

} // namespace zuvo::app
