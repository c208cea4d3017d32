#pragma once
// ERB band layout and the starting values of the feature normalisations.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zuvo::nfilt {

// Number of frequency bins in each ERB band of an fft_size-point spectrum.
// Bands are spaced evenly on the ERB scale up to Nyquist; a band narrower
// than min_nb_freqs bins is widened and the excess taken from the next one.
// The widths add up to fft_size / 2 + 1.
std::vector<std::uint32_t> erb_fb(std::uint32_t sr, std::uint32_t fft_size,
                                  std::uint32_t nb_bands, std::uint32_t min_nb_freqs);

// Running mean of each ERB feature in dB: evenly from -60 down to -90.
std::vector<float> initial_mean_norm(std::size_t nb_bands);

// Running mean magnitude of each deep-filter bin: evenly from 0.001 down to 0.0001.
std::vector<float> initial_unit_norm(std::size_t nb_bins);

} // namespace zuvo::nfilt
