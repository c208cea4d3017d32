#pragma once
// The engine's meters: sample peak, gated integrated loudness (K-weighted,
// 400 ms blocks, strict absolute and relative gates) and the 4x oversampled
// true peak. Everything assumes the project rate of 48000 Hz and computes in
// 64-bit floats. Channels are expected to share the first channel's length;
// a shorter channel counts as zeros past its end.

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
std::optional<double> integrated_lufs(const Channels& channels);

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

Levels measure_levels(const Channels& channels);

// 20 log10 of a linear peak when it is above 0; absent otherwise.
std::optional<double> peak_db(double linear);

} // namespace zuvo::loudness
