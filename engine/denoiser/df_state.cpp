/*
 * Carries one channel between samples and spectra, a hop at a time, and makes features from the
 * spectra. frame_analysis windows past samples with the new hop and transforms them;
 * frame_synthesis goes back, windows again and adds the overlapping frames. Both use the same
 * scratch frame_ and move their own history on, so hops must come in order, one call at a time.
 * The feature methods normalise against running means, which stay empty until the init methods
 * fill them.
 */
#include "denoiser/df_state.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "denoiser/df_error.h"
#include "denoiser/erb.h"

namespace zuvo::nfilt {

namespace {

// The power-complementary (Vorbis) window, computed in double.
std::vector<float> vorbis_window(std::uint32_t size) {
    // The half-sample offset makes the window symmetric, and the squares of two values half a
    // window apart add up to 1, so windowing in both analysis and synthesis keeps the level when a
    // hop is half a window.
    std::vector<float> window(size);
    for (std::uint32_t i = 0; i < size; ++i) {
        const double s = std::sin(std::numbers::pi * (i + 0.5) / size);
        window[i] = static_cast<float>(std::sin(std::numbers::pi / 2 * s * s));
    }
    return window;
}

// Each bin's ERB band width, as the divisor of its power.
std::vector<float> band_widths_per_bin(const std::vector<std::uint32_t>& widths) {
    std::vector<float> per_bin;
    for (const std::uint32_t width : widths)
        per_bin.insert(per_bin.end(), width, static_cast<float>(width));
    return per_bin;
}

// Checked while the members are initialised, before the buffers of fft_size - hop_size are sized:
// frame_synthesis needs its overlap to hold at least one hop.
std::uint32_t checked_hop(std::uint32_t hop_size, std::uint32_t fft_size) {
    if (hop_size * 2 > fft_size)
        stop("assertion failed: hop_size * 2 <= fft_size");
    return hop_size;
}

} // namespace

// window_norm_ works out to 2 * hop_size / fft_size^2: with 960 and 480 that is 960 / 921600 =
// 1/960.
DFState::DFState(std::uint32_t sr, std::uint32_t fft_size, std::uint32_t hop_size,
                 std::uint32_t nb_erb, std::uint32_t min_nb_erb_freqs)
    : sr_(sr),
      fft_size_(fft_size),
      hop_size_(checked_hop(hop_size, fft_size)),
      fft_(fft_size),
      window_(vorbis_window(fft_size)),
      window_norm_(1.0f / (static_cast<float>(fft_size) * static_cast<float>(fft_size) /
                           static_cast<float>(2 * hop_size))),
      erb_widths_(erb_fb(sr, fft_size, nb_erb, min_nb_erb_freqs)),
      bin_widths_(band_widths_per_bin(erb_widths_)),
      bin_power_(bin_widths_.size()),
      analysis_history_(fft_size - hop_size, 0.0f),
      synthesis_overlap_(fft_size - hop_size, 0.0f),
      frame_(fft_size, 0.0f) {}

void DFState::init_mean_norm_state() { mean_norm_state_ = initial_mean_norm(erb_widths_.size()); }

void DFState::init_unit_norm_state(std::size_t nb_bins) { unit_norm_state_ = initial_unit_norm(nb_bins); }

void DFState::feat_erb(std::span<const Complex> spectrum, float alpha, std::span<float> features) {
    std::fill(features.begin(), features.end(), 0.0f);
    const std::size_t bands = std::min(erb_widths_.size(), features.size());
    // Each bin's share of its band's mean power first, in one loop that
    // vectorises, then the bands' sums in bin order.
    const std::size_t bins = std::min(bin_widths_.size(), spectrum.size());
    const float* xs = reinterpret_cast<const float*>(spectrum.data());
    for (std::size_t k = 0; k < bins; ++k)
        bin_power_[k] = (xs[2 * k] * xs[2 * k] + xs[2 * k + 1] * xs[2 * k + 1]) / bin_widths_[k];
    std::size_t bin = 0;
    for (std::size_t b = 0; b < bands; ++b) {
        float power = 0.0f;
        for (std::uint32_t k = 0; k < erb_widths_[b]; ++k, ++bin)
            power += bin_power_[bin];
        features[b] = power;
    }
    // The 1e-10 keeps the logarithm finite: a silent band gives -100 dB, as does an entry past the
    // last band.
    for (float& f : features)
        f = 10.0f * std::log10(f + 1e-10f);
    const std::size_t normalised = std::min(features.size(), mean_norm_state_.size());
    for (std::size_t b = 0; b < normalised; ++b) {
        float& mean = mean_norm_state_[b];
        // The mean takes in the new value before it is subtracted: with alpha 0.99, a mean of -60
        // and a value of -40, the mean becomes -59.8 and the feature 19.8 / 40 = 0.495.
        mean = features[b] * (1.0f - alpha) + mean * alpha;
        features[b] = (features[b] - mean) / 40.0f;
    }
}

void DFState::feat_cplx(std::span<const Complex> spectrum, float alpha, std::span<Complex> features) {
    std::copy_n(spectrum.begin(), features.size(), features.begin());
    const std::size_t n = std::min(features.size(), unit_norm_state_.size());
    for (std::size_t i = 0; i < n; ++i) {
        float& mean = unit_norm_state_[i];
        // A magnitude of 0.01 against a mean of 0.001 at alpha 0.99 moves the mean to 0.00109 and
        // comes out as 0.01 / 0.033, about 0.3; the phase stays.
        mean = std::abs(features[i]) * (1.0f - alpha) + mean * alpha;
        features[i] /= std::sqrt(mean);
    }
}

void frame_analysis(std::span<const float> input, std::span<Complex> spectrum, DFState& state) {
    const std::size_t n = state.fft_size_;
    const std::size_t hop = state.hop_size_;
    const std::size_t kept = n - hop;
    const std::vector<float>& window = state.window_;
    std::vector<float>& history = state.analysis_history_;
    std::vector<float>& frame = state.frame_;

    // The frame takes the old samples before the history moves on below.
    for (std::size_t i = 0; i < kept; ++i)
        frame[i] = history[i] * window[i];
    for (std::size_t i = 0; i < hop; ++i)
        frame[kept + i] = input[i] * window[kept + i];

    // The history becomes its last N - 2H samples followed by the input.
    std::copy(history.begin() + static_cast<std::ptrdiff_t>(hop), history.end(), history.begin());
    std::copy_n(input.begin(), hop, history.end() - static_cast<std::ptrdiff_t>(hop));

    state.fft_.forward(frame.data(), spectrum.data());
    const float norm = state.window_norm_;
    for (std::size_t k = 0; k < state.freq_bins(); ++k)
        spectrum[k] *= norm;
}

void frame_synthesis(std::span<const Complex> spectrum, std::span<float> output, DFState& state) {
    const std::size_t n = state.fft_size_;
    const std::size_t hop = state.hop_size_;
    const std::size_t kept = n - hop;
    std::vector<float>& x = state.frame_;
    std::vector<float>& overlap = state.synthesis_overlap_;

    state.fft_.inverse(spectrum.data(), x.data());
    for (std::size_t i = 0; i < n; ++i)
        x[i] *= state.window_[i];

    for (std::size_t i = 0; i < hop; ++i)
        output[i] = x[i] + overlap[i];
    std::copy(overlap.begin() + static_cast<std::ptrdiff_t>(hop), overlap.end(), overlap.begin());
    // With a hop of half a window nothing is left for this loop; with shorter hops it adds the
    // middle of the frame to what earlier frames left there.
    for (std::size_t i = 0; i + hop < kept; ++i)
        overlap[i] += x[hop + i];
    // Set, not added: after the shift these last places still hold old values.
    for (std::size_t i = 0; i < hop; ++i)
        overlap[kept - hop + i] = x[kept + i];
}

void post_filter(std::span<const Complex> noisy, std::span<Complex> enhanced, float beta) {
    constexpr float kHalfPi = std::numbers::pi_v<float> / 2;
    const std::size_t filtered = std::min(noisy.size(), enhanced.size()) / 4 * 4;
    for (std::size_t i = 0; i < filtered; ++i) {
        // The lower bound keeps s above zero, so that g / s is defined for a silent bin.
        const float g = std::clamp(std::abs(enhanced[i]) / (std::abs(noisy[i]) + 1e-12f), 1e-12f, 1.0f);
        const float s = g * std::sin(kHalfPi * g);
        const float ratio = g / s;
        // A bin kept whole (g = 1) has ratio 1 and gain 1. At g = 0.5 ratio^2 is 2, so beta 0.02
        // gives 1.02 / 1.04, about 0.98, and the gain falls further as g does.
        enhanced[i] *= (1.0f + beta) / (1.0f + beta * ratio * ratio);
    }
}

} // namespace zuvo::nfilt
