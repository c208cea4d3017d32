#pragma once
// The per-hop spectral operations of the model runner, as pure functions
// over flat [channels x bins] complex spectra.

#include <complex>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zuvo::nfilt {

using Complex = std::complex<float>;

// Multiplies every bin of each ERB band by that band's gain. gains holds
// `rows` rows of band gains: with at least one row per channel, row c applies
// to channel c; otherwise the whole list applies to every channel.
void apply_erb_gains(std::span<Complex> spectrum, std::size_t channels, std::span<const std::uint32_t> erb_widths,
                     std::span<const float> gains, std::size_t rows);

// Deep filter: bins below nb_df of every channel become the sum over taps j
// of taps[j][c, f] * coefs[c, f, j] (coefs as [channels, nb_df, order] complex).
// Bins from nb_df upward are left as they are.
void apply_deep_filter(std::span<Complex> spectrum, std::size_t channels, std::size_t nb_df,
                       std::span<const std::vector<Complex>> taps, std::span<const float> coefs);

// spectrum <- spectrum * (1 - limit) + unaltered * limit, bin by bin.
void apply_attenuation_limit(std::span<Complex> spectrum, std::span<const Complex> unaltered, float limit);

// Whether the mean square of `channels` rows of `hop` samples, `stride`
// floats apart, is below `threshold`: the same answer as summing the squares
// in double in order, at a fraction of the cost.
bool mean_square_below(const float* rows, std::size_t channels, std::size_t hop, std::size_t stride,
                       float threshold);

// The linear floor for a greatest attenuation of |limit_db| dB: none from
// 100 dB up, 1.0 (pass-through) below 0.01 dB, else 10^(-|limit_db| / 20).
std::optional<float> attenuation_factor(float limit_db);

// Smoothing factor of a first-order average updated once per hop with time
// constant tau_s, rounded to the fewest decimals (at least 3) that keep it below 1.
float calc_norm_alpha(std::uint32_t sr, std::uint32_t hop_size, float tau_s);

} // namespace zuvo::nfilt
