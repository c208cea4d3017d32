/*
 * Lays out the ERB bands and the values the running means begin from. erb_fb steps evenly on the
 * ERB scale, turns the end of each step back into a bin and takes its distance from the one before
 * as the width. What a widened band borrows is carried to the next, and the last band settles the
 * total.
 */
#include "denoiser/erb.h"

#include <cmath>
#include <numeric>

namespace zuvo::nfilt {

namespace {

// The ERB scale in the form the model was trained with (228.84552 = 24.7 * 9.265).
float freq_to_erb(float freq_hz) { return 9.265f * std::log(1.0f + freq_hz / 228.84552f); }
float erb_to_freq(float erb) { return (std::exp(erb / 9.265f) - 1.0f) * 228.84552f; }

} // namespace

std::vector<std::uint32_t> erb_fb(std::uint32_t sr, std::uint32_t fft_size,
                                  std::uint32_t nb_bands, std::uint32_t min_nb_freqs) {
    const float nyquist_hz = static_cast<float>(sr / 2);
    const float bin_width_hz = static_cast<float>(sr) / static_cast<float>(fft_size);
    const float step = freq_to_erb(nyquist_hz) / static_cast<float>(nb_bands);

    std::vector<std::int64_t> widths;
    widths.reserve(nb_bands);
    std::int64_t previous = 0;
    std::int64_t carried = 0;
    for (std::uint32_t i = 1; i <= nb_bands; ++i) {
        const float freq_hz = erb_to_freq(static_cast<float>(i) * step);
        const auto bin = static_cast<std::int64_t>(std::round(freq_hz / bin_width_hz));
        std::int64_t width = bin - previous - carried;
        // With a minimum of 2 and band ends at bins 1, 3 and 6, the widths 1 and 3 - 1 - 1 = 1 are
        // both raised to 2 with 1 carried, and the third is 6 - 3 - 1 = 2: the sum is 6 again.
        if (width < static_cast<std::int64_t>(min_nb_freqs)) {
            carried = static_cast<std::int64_t>(min_nb_freqs) - width;
            width = min_nb_freqs;
        } else {
            carried = 0;
        }
        widths.push_back(width);
        previous = bin;
    }
    if (!widths.empty()) {
        widths.back() += 1; // the Nyquist bin
        const std::int64_t total = std::accumulate(widths.begin(), widths.end(), std::int64_t{0});
        // Takes up whatever the last band still carried, so that the widths match the spectrum's
        // bins.
        widths.back() += static_cast<std::int64_t>(fft_size / 2 + 1) - total;
    }
    return {widths.begin(), widths.end()};
}

std::vector<float> initial_mean_norm(std::size_t nb_bands) {
    std::vector<float> state(nb_bands);
    // A single band has no span to divide, so it starts at -60.
    const float step = nb_bands > 1 ? 30.0f / static_cast<float>(nb_bands - 1) : 0.0f;
    for (std::size_t i = 0; i < nb_bands; ++i)
        state[i] = -60.0f - step * static_cast<float>(i);
    return state;
}

std::vector<float> initial_unit_norm(std::size_t nb_bins) {
    std::vector<float> state(nb_bins);
    // The values end above zero because feat_cplx divides by the root of the mean, even for a
    // silent bin.
    const float step = nb_bins > 1 ? 0.0009f / static_cast<float>(nb_bins - 1) : 0.0f;
    for (std::size_t i = 0; i < nb_bins; ++i)
        state[i] = 0.001f - step * static_cast<float>(i);
    return state;
}

} // namespace zuvo::nfilt
