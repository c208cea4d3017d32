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

// The source frames that converting output frames [first, first + count)
// needs, so that they come out as the conversion of the whole source of
// `frames` frames gives them: at another rate whole blocks of the resampler
// around them. `origin` is the output frame of the range's first frame.
struct SourceRange {
    std::uint64_t first = 0;
    std::uint64_t count = 0;
    std::uint64_t origin = 0;
};
Result<SourceRange> source_range(std::uint32_t rate_hz, std::uint64_t frames, std::uint64_t first,
                                 std::uint64_t count);
// Output frames [first, first + count) of the conversion of a whole source
// of `frames` frames, cut to its length at 48 kHz, made from `part`, the
// source's frames of `range`: the same samples, and the whole conversion's
// figures. `part` is given up.
Result<Conversion> to_project_rate(Audio&& part, const SourceRange& range, std::uint64_t frames,
                                   std::uint64_t first, std::uint64_t count);
// The figures of converting a whole source of `frames` frames at `rate_hz`
// (the audio left empty): those of to_project_rate() over the whole source.
Result<Conversion> conversion_figures(std::uint32_t rate_hz, std::uint64_t frames);
// Cached for the life of the process; the cache has its own lock.
Result<Calibration> calibrate(std::uint32_t rate_hz);

} // namespace zuvo
