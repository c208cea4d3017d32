/*
 * Changes one frame's spectra in place, the channels laid one after another with the same number
 * of bins each: gains by band, a complex filter over the first bins, and a blend with the
 * unaltered spectrum. The remaining functions work out single values: whether a frame is quiet, a
 * factor for a limit in dB, and the factor of a running mean. None of them keeps state between
 * calls.
 */
#include "denoiser/frame_ops.h"

#include <algorithm>
#include <cmath>

namespace zuvo::nfilt {

void apply_erb_gains(std::span<Complex> spectrum, std::size_t channels, std::span<const std::uint32_t> erb_widths,
                     std::span<const float> gains, std::size_t rows) {
    if (channels == 0)
        return;
    const std::size_t bins = spectrum.size() / channels;
    // With fewer rows than channels the whole of `gains` is one row shared by every channel;
    // otherwise channel c takes row c. Bins past the last band keep their values.
    const bool per_channel = rows >= channels;
    const std::size_t row_len = per_channel ? gains.size() / rows : gains.size();
    const std::size_t bands = std::min(erb_widths.size(), row_len);
    for (std::size_t c = 0; c < channels; ++c) {
        const float* g = gains.data() + (per_channel ? c * row_len : 0);
        Complex* x = spectrum.data() + c * bins;
        std::size_t bin = 0;
        for (std::size_t b = 0; b < bands; ++b)
            for (std::uint32_t k = 0; k < erb_widths[b] && bin < bins; ++k, ++bin)
                x[bin] *= g[b];
    }
}

// Each of the first nb_df bins becomes the sum over the taps of that same bin times a complex
// coefficient; higher bins stay as they are. `coefs` runs by channel, bin and tap, then real and
// imaginary part, and must hold channels * nb_df * order * 2 floats.
void apply_deep_filter(std::span<Complex> spectrum, std::size_t channels, std::size_t nb_df,
                       std::span<const std::vector<Complex>> taps, std::span<const float> coefs) {
    if (channels == 0)
        return;
    const std::size_t bins = spectrum.size() / channels;
    const std::size_t order = taps.size();
    // std::complex<float> is laid out as two floats (real, imaginary).
    std::vector<const float*> tap_rows(order);
    for (std::size_t c = 0; c < channels; ++c) {
        for (std::size_t j = 0; j < order; ++j)
            tap_rows[j] = reinterpret_cast<const float*>(taps[j].data() + c * bins);
        float* out = reinterpret_cast<float*>(spectrum.data() + c * bins);
        const float* coef = coefs.data() + c * nb_df * order * 2;
        for (std::size_t f = 0; f < nb_df; ++f, coef += order * 2) {
            float re = 0.0f;
            float im = 0.0f;
            for (std::size_t j = 0; j < order; ++j) {
                const float a = tap_rows[j][2 * f];
                const float b = tap_rows[j][2 * f + 1];
                const float p = coef[2 * j];
                const float q = coef[2 * j + 1];
                // A tap of 1 + 2i with the coefficient 3 + 4i adds 3 - 8 = -5 to re and 4 + 6 = 10
                // to im.
                re += a * p - b * q;
                im += a * q + b * p;
            }
            out[2 * f] = re;
            out[2 * f + 1] = im;
        }
    }
}

// `limit` is the share of the unaltered spectrum: 0 keeps the filtered one, 1 brings the unaltered
// one back.
void apply_attenuation_limit(std::span<Complex> spectrum, std::span<const Complex> unaltered, float limit) {
    const std::size_t n = std::min(spectrum.size(), unaltered.size());
    for (std::size_t i = 0; i < n; ++i)
        spectrum[i] = spectrum[i] * (1.0f - limit) + unaltered[i] * limit;
}

bool mean_square_below(const float* rows, std::size_t channels, std::size_t hop, std::size_t stride,
                       float threshold) {
    const std::size_t count = channels * hop;
    if (count == 0)
        return 0.0 < threshold;
    // A float's square is exact in double, so any order of summing the
    // squares is within count * 2^-53 of the exact sum, and so is the
    // in-order sum: four interleaved sums decide unless they fall that
    // close to the limit.
    double sums[4] = {0.0, 0.0, 0.0, 0.0};
    for (std::size_t c = 0; c < channels; ++c) {
        const float* x = rows + c * stride;
        std::size_t i = 0;
        for (; i + 4 <= hop; i += 4)
            for (std::size_t k = 0; k < 4; ++k)
                sums[k] += static_cast<double>(x[i + k]) * x[i + k];
        for (; i < hop; ++i)
            sums[0] += static_cast<double>(x[i]) * x[i];
    }
    const double sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    const double limit = static_cast<double>(threshold) * static_cast<double>(count);
    // Far wider than the rounding error, so beyond it both ways of summing give the same answer.
    // Silence against a threshold of 0 passes neither test and ends in the loop below, where 0 < 0
    // is false.
    constexpr double kMargin = 1e-6;
    if (sum < limit * (1.0 - kMargin))
        return true;
    if (sum > limit * (1.0 + kMargin))
        return false;
    double in_order = 0.0;
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t i = 0; i < hop; ++i)
            in_order += static_cast<double>(rows[c * stride + i]) * rows[c * stride + i];
    return in_order / static_cast<double>(count) < threshold;
}

// The sign is dropped, so -20 and 20 both give 0.1. From 100 dB up there is no factor at all, and
// below 0.01 dB it is exactly 1.
std::optional<float> attenuation_factor(float limit_db) {
    const float a = std::fabs(limit_db);
    if (a >= 100.0f)
        return std::nullopt;
    if (a < 0.01f)
        return 1.0f;
    return std::pow(10.0f, -a / 20.0f);
}

float calc_norm_alpha(std::uint32_t sr, std::uint32_t hop_size, float tau_s) {
    const float a = std::exp((-static_cast<float>(hop_size) / static_cast<float>(sr)) / tau_s);
    std::int64_t scale = 100;
    // A factor of 1 would keep a running mean from ever moving, so decimals are added until the
    // rounded value is below 1: 0.99005 gives 0.99 at three, while 0.9999 rounds to 1 there and
    // needs four. The last scale, 10^18, still fits in 64 bits.
    for (int p = 3; p <= 18; ++p) {
        scale *= 10;
        const float s = static_cast<float>(scale);
        const float r = std::round(a * s) / s;
        if (r < 1.0f)
            return r;
    }
    return a; // a rounds to 1 at every precision: no better factor exists
}

} // namespace zuvo::nfilt
