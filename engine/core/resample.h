#pragma once
// Conversion of a source to the project rate. The resampler's delay is
// removed and the result has exactly the source's duration at 48 kHz; the
// block size is calibrated once per source rate so that a test impulse
// lands where it belongs.

#include "core/audio.h"
#include "core/error.h"

#include <array>
#include <cstdint>
#include <vector>

namespace zuvo {

struct Calibration {
    std::uint32_t block_size = 0;  // resampler chunk, input frames
    double residual = 0.0;         // impulse timing error, output samples; positive is late
    bool within_target = false;    // |residual| <= kCalibrationTarget
};

inline constexpr double kCalibrationTarget = 0.05;
inline constexpr std::array<std::uint32_t, 5> kCandidateBlockSizes{1024, 256, 4096, 512, 2048};

struct Conversion {
    Audio audio;                           // at kProjectRate
    std::uint64_t delay_compensated = 0;   // output samples
    std::int64_t length_adjustment = 0;    // frames produced minus target length
    double alignment_residual = 0.0;
    bool within_target = true;
};

struct FftRun {
    std::vector<std::vector<float>> channels;
    std::uint64_t frames = 0;  // output frames the resampler produced
    std::uint64_t delay = 0;   // the resampler's delay, output frames
};

// The source's duration at 48 kHz rounded to the nearest sample, halves up.
std::uint64_t target_length(std::uint64_t frames, std::uint32_t rate_hz);

Result<Conversion> to_project_rate(const Audio& audio);
// The same for audio the caller gives up: at the project rate it is moved,
// not copied, and otherwise released once converted.
Result<Conversion> to_project_rate(Audio&& audio);
Result<FftRun> run_fft(const Audio& audio, std::uint32_t block_size);
// Cached for the life of the process; the cache has its own lock.
Result<Calibration> calibrate(std::uint32_t rate_hz);

} // namespace zuvo
