#pragma once
// Per-channel spectral state of the denoiser: windowed analysis into
// short-time spectra, overlap-add synthesis, ERB features with their
// running mean normalisation, and the spectral post filter.

#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "core/fft.h"

namespace zuvo::nfilt {

using Complex = std::complex<float>;

class DFState {
public:
    // Stops the process when 2 * hop_size > fft_size (a broken model configuration).
    DFState(std::uint32_t sr, std::uint32_t fft_size, std::uint32_t hop_size,
            std::uint32_t nb_erb, std::uint32_t min_nb_erb_freqs);

    void init_mean_norm_state();
    void init_unit_norm_state(std::size_t nb_bins);

    // Normalised ERB features (dB relative to their running mean, / 40) of
    // one spectrum, one value per entry of features; updates the running mean.
    void feat_erb(std::span<const Complex> spectrum, float alpha, std::span<float> features);

    // Unit normalisation of the first bins: each bin is divided by the square
    // root of its running mean magnitude, which this updates.
    void feat_cplx(std::span<const Complex> spectrum, float alpha, std::span<Complex> features);

    std::uint32_t sr() const { return sr_; }
    std::uint32_t fft_size() const { return fft_size_; }
    std::uint32_t hop_size() const { return hop_size_; }
    std::uint32_t freq_bins() const { return fft_size_ / 2 + 1; }
    const std::vector<std::uint32_t>& erb_widths() const { return erb_widths_; }
    const std::vector<float>& window() const { return window_; }
    float window_norm() const { return window_norm_; }
    const std::vector<float>& mean_norm_state() const { return mean_norm_state_; }
    const std::vector<float>& unit_norm_state() const { return unit_norm_state_; }

private:
    friend void frame_analysis(std::span<const float> input, std::span<Complex> spectrum, DFState& state);
    friend void frame_synthesis(std::span<const Complex> spectrum, std::span<float> output, DFState& state);

    std::uint32_t sr_;
    std::uint32_t fft_size_;
    std::uint32_t hop_size_;
    RealFft fft_;
    std::vector<float> window_;
    float window_norm_;
    std::vector<std::uint32_t> erb_widths_;
    std::vector<float> bin_widths_;        // each bin's band width
    std::vector<float> bin_power_;         // scratch: each bin's power / its band width
    std::vector<float> analysis_history_;  // last N - H input samples
    std::vector<float> synthesis_overlap_; // not yet emitted overlap-add tail
    std::vector<float> mean_norm_state_;
    std::vector<float> unit_norm_state_;
    std::vector<float> frame_;             // scratch: one windowed frame
};

// One hop of hop_size samples in, one spectrum of freq_bins bins out.
void frame_analysis(std::span<const float> input, std::span<Complex> spectrum, DFState& state);

// One spectrum in, one hop of hop_size samples out (windowed overlap-add).
void frame_synthesis(std::span<const Complex> spectrum, std::span<float> output, DFState& state);

// Lowers weak bins of the enhanced spectrum further, relative to the noisy
// one. Works on full groups of four bins; a remainder is left unchanged.
void post_filter(std::span<const Complex> noisy, std::span<Complex> enhanced, float beta);

} // namespace zuvo::nfilt
