#pragma once
// The engine's meters: sample peak, gated integrated loudness (K-weighted,
// 400 ms blocks, strict absolute and relative gates) and the 4x oversampled
// true peak. Everything assumes the project rate of 48000 Hz and computes in
// 64-bit floats. Channels are expected to share the first channel's length;
// a shorter channel counts as zeros past its end.

#include "core/cancel.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zuvo::loudness {

using Channels = std::vector<std::vector<float>>;

// One 400 ms block and its 100 ms hop, in samples at 48000 Hz.
inline constexpr std::size_t kBlockSamples = 19200;
inline constexpr std::size_t kHopSamples = 4800;

// Largest |x| over all channels, NaN ignored; 0.0 for no samples.
double sample_peak(const Channels& channels);

// K-weighted copy of one channel (the 48 kHz coefficients as published).
std::vector<double> k_weight(const std::vector<float>& channel);

// Gated integrated loudness in LUFS, every channel weighted 1.0. Absent for
// material under one block, for silence and when no block passes the gates.
// With `cancel`, looked at every few milliseconds ("loudness"): once it is
// set the measurement stops, and what it returns means nothing.
std::optional<double> integrated_lufs(const Channels& channels, const CancelToken* cancel = nullptr);

// For each frame: the largest of |x| and the three interpolated values at
// +0.25, +0.5 and +0.75 samples, over all channels. Empty without channels.
std::vector<double> true_peak_per_sample(const Channels& channels);

// Maximum of true_peak_per_sample, linear; 0.0 for silence or no samples.
double true_peak(const Channels& channels);

// Levels of a signal. An undefined value is absent, never -inf.
struct Levels {
    std::optional<double> integrated_lufs;
    std::optional<double> true_peak_dbtp;
    std::optional<double> sample_peak_dbfs;
};

// `measured`, when given, is told of the frames measured as the work goes
// on (a share of a frame for each channel's loudness filter and for its
// true peak, adding up to the frames), from the threads that measure. With
// `cancel`, looked at every few milliseconds ("measure"): once it is set
// the measurement stops, and what it returns means nothing.
Levels measure_levels(const Channels& channels, const std::function<void(double frames)>& measured = {},
                      const CancelToken* cancel = nullptr);

// What a TruePeakStream hands on per frame. Meter: true_peak_per_sample's
// values. Ceiling: the larger of those and the same four positions read
// through a 48-tap interpolator that stays flat to 21 kHz, where the meter's
// falls off from 19 kHz: the level a limiter needs to hold a ceiling as
// other meters read it.
enum class PeakDetector { Meter, Ceiling };

// The per-frame true peaks of true_peak_per_sample for a signal given a run
// of frames at a time, the same values without the signal held whole: each
// block of frames is handed to `sink` (its first frame, the peaks, their
// count) once the frames it reads have arrived, the rest by finish().
class TruePeakStream {
public:
    using Sink = std::function<void(std::size_t first, const double* peaks, std::size_t count)>;
    TruePeakStream(std::size_t channels, Sink sink, PeakDetector detector = PeakDetector::Meter);
    ~TruePeakStream();
    // `count` frames of every channel: channels[c][0 .. count).
    void push(const float* const* channels, std::size_t count);
    void finish();
    // The meter's true peak (true_peak) of the frames handed on so far.
    double meter_peak() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// integrated_lufs of a signal of `frames` frames given a run of frames at a
// time, without holding it.
class LoudnessStream {
public:
    LoudnessStream(std::size_t channels, std::size_t frames);
    ~LoudnessStream();
    void push(const float* const* channels, std::size_t count);
    // Once every frame has been pushed.
    std::optional<double> integrated() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// 20 log10 of a linear peak when it is above 0; absent otherwise.
std::optional<double> peak_db(double linear);

} // namespace zuvo::loudness
