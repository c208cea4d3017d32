#pragma once
// Stand-in networks for runner tests: a fixed local SNR, one gain for every
// band, and deep-filter coefficients that pick the target frame times that
// same gain, so that either stage scales the whole spectrum by it.

#include <functional>
#include <vector>

#include "denoiser/model_config.h"
#include "denoiser/networks.h"

namespace zuvo::nfilt::testing {

struct FakeNetworks : DfNetworks {
    FakeNetworks(const DfModelConfig& config, std::size_t channels, std::size_t gain_rows, float gain = 1.0f)
        : gains(gain_rows * config.nb_erb, gain), rows(gain_rows),
          coefs(channels * config.nb_df * config.df_order * 2, 0.0f) {
        // Tap df_order - lookahead - 1 is the target frame itself.
        const std::size_t target = config.df_order - config.lookahead() - 1;
        for (std::size_t cf = 0; cf < channels * config.nb_df; ++cf)
            coefs[(cf * config.df_order + target) * 2] = gain;
    }

    DfResult<std::span<const float>> run_encoder(std::span<const float> erb, std::span<const float> spec) override {
        ++encoder_runs;
        if (on_encoder)
            on_encoder(encoder_runs);
        last_erb.assign(erb.begin(), erb.end());
        last_spec.assign(spec.begin(), spec.end());
        if (fail)
            return DfError{"encoder failed"};
        return std::span<const float>(&lsnr, 1);
    }
    DfResult<Gains> run_erb_decoder() override {
        ++erb_runs;
        return Gains{gains, rows};
    }
    DfResult<std::span<const float>> run_df_decoder() override {
        ++df_runs;
        return std::span<const float>(coefs);
    }

    // Runs of several frames, each frame as a single run would be.
    std::size_t max_frames() const override { return block_frames; }
    std::size_t encoded_slots() const override { return slots; }
    DfResult<std::span<const float>> run_encoder_frames(std::size_t, std::size_t frames, std::span<const float> erb,
                                                        std::span<const float> spec) override {
        frame_lsnrs.clear();
        const std::size_t erb_size = erb.size() / frames, spec_size = spec.size() / frames;
        for (std::size_t f = 0; f < frames; ++f) {
            auto s = run_encoder(erb.subspan(f * erb_size, erb_size), spec.subspan(f * spec_size, spec_size));
            if (!s.ok())
                return s.error();
            frame_lsnrs.push_back(s.value().front());
        }
        return std::span<const float>(frame_lsnrs);
    }
    // Each decoder touches only its own members: they may run at once.
    DfResult<Gains> run_erb_decoder_frames(std::size_t, std::span<const std::size_t> frames) override {
        erb_runs += static_cast<int>(frames.size());
        frame_gains.clear();
        for (std::size_t f = 0; f < frames.size(); ++f)
            frame_gains.insert(frame_gains.end(), gains.begin(), gains.end());
        return Gains{frame_gains, rows};
    }
    DfResult<std::span<const float>> run_df_decoder_frames(std::size_t, std::span<const std::size_t> frames) override {
        df_runs += static_cast<int>(frames.size());
        frame_coefs.clear();
        for (std::size_t f = 0; f < frames.size(); ++f)
            frame_coefs.insert(frame_coefs.end(), coefs.begin(), coefs.end());
        return std::span<const float>(frame_coefs);
    }

    std::size_t block_frames = 1;
    std::size_t slots = 1; // two: the runner overlaps the decoders with the encoder
    std::vector<float> frame_lsnrs, frame_gains, frame_coefs;
    float lsnr = 0.0f;
    bool fail = false;
    std::function<void(int)> on_encoder; // called with the run count
    std::vector<float> gains;
    std::size_t rows;
    std::vector<float> coefs;
    int encoder_runs = 0, erb_runs = 0, df_runs = 0;
    std::vector<float> last_erb, last_spec;
};

} // namespace zuvo::nfilt::testing
