#pragma once
// The three networks of the model as the runner drives them, one frame a
// run. The real form runs the model's graphs; tests may substitute their own.

#include <cstddef>
#include <span>

#include "denoiser/df_error.h"

namespace zuvo::nfilt {

class DfNetworks {
public:
    virtual ~DfNetworks() = default;

    // Runs the encoder on one frame: erb_features [channels, nb_erb] and
    // spec_features [channels, 2, nb_df] (all real parts, then all imaginary
    // parts). Keeps its outputs for the decoders and returns "lsnr".
    virtual DfResult<std::span<const float>> run_encoder(std::span<const float> erb_features,
                                                         std::span<const float> spec_features) = 0;

    // Runs the ERB decoder on the last encoder outputs: gains [rows, nb_erb],
    // rows being 1 when the mask is joined across channels.
    struct Gains {
        std::span<const float> values;
        std::size_t rows = 0;
    };
    virtual DfResult<Gains> run_erb_decoder() = 0;

    // Runs the deep-filter decoder on the last encoder outputs: coefficients
    // [channels, nb_df, df_order, 2].
    virtual DfResult<std::span<const float>> run_df_decoder() = 0;
};

} // namespace zuvo::nfilt
