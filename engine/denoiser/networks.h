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

    // Runs of several frames, for networks that can (max_frames() > 1); the
    // frames' results equal single-frame runs in the same order.
    virtual std::size_t max_frames() const { return 1; }
    // Places where encoded frames wait for the decoders. With two or more,
    // the encoder may fill one place while the decoders read another, and
    // the encoder and each decoder may run on threads of their own at once
    // (never one network on two threads at once).
    virtual std::size_t encoded_slots() const { return 1; }
    // Encodes `frames` frames, each laid out as for run_encoder(), one after
    // another; keeps the outputs in place `slot` and returns every frame's
    // "lsnr".
    virtual DfResult<std::span<const float>> run_encoder_frames(std::size_t slot, std::size_t frames,
                                                                std::span<const float> erb_features,
                                                                std::span<const float> spec_features);
    // The decoders on some of the frames kept in place `slot` (ascending
    // indices): the frames' gains, or coefficients, one frame after another.
    virtual DfResult<Gains> run_erb_decoder_frames(std::size_t slot, std::span<const std::size_t> frames);
    virtual DfResult<std::span<const float>> run_df_decoder_frames(std::size_t slot,
                                                                   std::span<const std::size_t> frames);
};

inline DfResult<std::span<const float>> DfNetworks::run_encoder_frames(std::size_t, std::size_t,
                                                                       std::span<const float>,
                                                                       std::span<const float>) {
    return DfError{"the networks run one frame at a time"};
}
inline DfResult<DfNetworks::Gains> DfNetworks::run_erb_decoder_frames(std::size_t, std::span<const std::size_t>) {
    return DfError{"the networks run one frame at a time"};
}
inline DfResult<std::span<const float>> DfNetworks::run_df_decoder_frames(std::size_t, std::span<const std::size_t>) {
    return DfError{"the networks run one frame at a time"};
}

} // namespace zuvo::nfilt
