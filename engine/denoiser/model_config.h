#pragma once
// The model dimensions and settings that the runner reads from the
// bundle's configuration.

#include <cstdint>
#include <string>

#include "denoiser/df_error.h"
#include "denoiser/params.h"

namespace zuvo::nfilt {

struct DfModelConfig {
    std::uint32_t sr = 0;               // [df] sr, Hz
    std::uint32_t fft_size = 0;         // [df] fft_size, samples
    std::uint32_t hop_size = 0;         // [df] hop_size, samples
    std::uint32_t nb_erb = 0;           // [df] nb_erb
    std::uint32_t nb_df = 0;            // [df] nb_df
    std::uint32_t min_nb_erb_freqs = 0; // [df] min_nb_erb_freqs
    std::uint32_t df_order = 0;         // [df], else [deepfilternet]
    std::uint32_t df_lookahead = 0;     // [df], else [deepfilternet], frames
    std::uint32_t conv_lookahead = 0;   // [deepfilternet], frames
    std::uint32_t conv_ch = 0;          // [deepfilternet]
    float norm_alpha = 0.0f;            // [df] norm_alpha, or from norm_tau
    std::string model;                  // [train] model

    std::uint32_t freq_bins() const { return fft_size / 2 + 1; }
    std::uint32_t lookahead() const { return conv_lookahead > df_lookahead ? conv_lookahead : df_lookahead; }

    // A value that does not read as a number is an error; a missing section
    // or key means a broken bundle and stops the process.
    static DfResult<DfModelConfig> from_ini(const IniDocument& ini);

    // Accepts only the third model generation.
    DfResult<bool> check_model_type() const;
};

// An unsigned decimal integer with an optional leading '+'.
DfResult<std::uint32_t> parse_unsigned(std::string_view text);
// A decimal floating-point number.
DfResult<float> parse_real(std::string_view text);

} // namespace zuvo::nfilt
