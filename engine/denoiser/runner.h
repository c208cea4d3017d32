#pragma once
// The model runner: one stream of multichannel audio through the three
// networks of the model, one hop at a time.
//
//   auto runner = DfRunner::create(DfParams::default_params(), options);
//   or, with the networks' plans shared: DfModel::carried()->make_runner(options);
//   for each hop: runner.value().process(input_hop, output_hop);
//   or, faster: runner.value().process_hops(input_hops, output_hops, hops);
//
// Output lags input by fft_size - hop_size + lookahead * hop_size samples.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "denoiser/df_error.h"
#include "denoiser/df_state.h"
#include "denoiser/helper_thread.h"
#include "denoiser/model_config.h"
#include "denoiser/networks.h"
#include "denoiser/params.h"

namespace zuvo::nfilt {

// How the ERB gains of several channels are joined.
enum class MaskReduction { none, max, mean };

struct DfRunOptions {
    std::uint32_t channels = 1;
    float post_filter_beta = 0.02f;
    float attenuation_limit_db = 100.0f; // |value| is used; 100 and up: no limit
    float min_snr_db = -10.0f;           // below: the frame is noise only
    float max_snr_erb_db = 30.0f;        // above: no ERB gains
    float max_snr_df_db = 20.0f;         // above: no deep filter
    MaskReduction mask_reduction = MaskReduction::none;
    bool post_filter = false;
};

// Rows of hop samples, one row per channel, rows `stride` floats apart.
template <typename T>
struct HopView {
    T* data = nullptr;
    std::size_t channels = 0;
    std::size_t hop = 0;
    std::size_t stride = 0;

    std::span<T> row(std::size_t c) const { return {data + c * stride, hop}; }
};

// Builds the real networks from the bundle's graphs.
DfResult<std::unique_ptr<DfNetworks>> make_model_networks(DfParams params, const DfModelConfig& config,
                                                          const DfRunOptions& options);

class DfRunner {
public:
    static DfResult<DfRunner> create(DfParams params, const DfRunOptions& options);
    // With networks of the caller's choice (tests).
    static DfResult<DfRunner> create_with(const DfModelConfig& config, std::unique_ptr<DfNetworks> networks,
                                          const DfRunOptions& options);

    // Enhances one hop; returns the hop's local SNR in dB (-15 for a frozen
    // quiet hop, 35 for pass-through). On error the output is not written.
    DfResult<float> process(HopView<const float> input, HopView<float> output);
    // Enhances `hops` consecutive hops, rows of hops * hop_size samples; the
    // same as process() hop by hop, with the networks run over many frames at
    // once when they can. Returns every hop's local SNR.
    DfResult<std::span<const float>> process_hops(HopView<const float> input, HopView<float> output,
                                                  std::size_t hops);

    std::uint32_t sr() const { return config_.sr; }
    std::uint32_t fft_size() const { return config_.fft_size; }
    std::uint32_t hop_size() const { return config_.hop_size; }
    std::uint32_t lookahead() const { return config_.lookahead(); }
    std::uint32_t channels() const { return options_.channels; }
    float norm_alpha() const { return config_.norm_alpha; }
    std::optional<float> attenuation_limit() const { return attenuation_limit_; }
    // Hops from a frame's analysis to its gains: the networks' look-ahead
    // and the deep filter's order.
    std::size_t gain_delay_length() const { return config_.df_order + config_.conv_lookahead; }
    std::size_t filter_history_length() const { return filter_history_.size(); }

private:
    DfRunner(const DfModelConfig& config, std::unique_ptr<DfNetworks> networks, const DfRunOptions& options);

    struct RawOutput {
        float lsnr = 0.0f;
        std::optional<DfNetworks::Gains> gains;
        std::optional<std::span<const float>> coefs;
    };
    DfResult<RawOutput> process_raw();
    // The encoder's features of one spectrum [channels x freq_bins].
    void compute_features(std::span<const Complex> spectrum, float* erb, float* spec);
    // Applies the networks' outputs to the frame they belong to, filters and
    // synthesises the output hop; the spectrum is already in the delay lines.
    float enhance(const RawOutput& out, HopView<float> output);
    // A run of hops analysed together and handed to the networks at once:
    // per hop whether it was quiet, its spectrum and its features; then
    // the encoder's local SNRs, which decoders run on which hops, and what
    // they gave.
    struct PendingHop {
        std::size_t index = 0;
        bool quiet = false;
    };
    struct Block {
        std::vector<PendingHop> hops;
        std::vector<Complex> spectra;
        std::vector<float> erb, spec;
        std::vector<float> snr;
        std::vector<char> noise_only;
        std::vector<std::size_t> erb_frames, df_frames;
        std::optional<DfResult<DfNetworks::Gains>> gains;
        std::optional<DfResult<std::span<const float>>> coefs;
    };
    // Runs the encoder on the block, its outputs kept in place `slot`, and
    // decides which decoders run on which of its hops.
    DfResult<bool> encode(Block& block, std::size_t slot);
    // Runs one decoder on its hops of the block.
    void decode_erb(Block& block, std::size_t slot);
    void decode_df(Block& block, std::size_t slot);
    // Enhances the block's hops with what the networks gave.
    DfResult<bool> apply(Block& block, HopView<float> output);
    void init();

    DfModelConfig config_;
    DfRunOptions options_;
    std::optional<float> attenuation_limit_;
    std::unique_ptr<DfNetworks> networks_;
    std::vector<DFState> channel_states_;

    // Spectra are flat [channels x freq_bins].
    std::vector<Complex> spectrum_; // the frame being enhanced
    // The last analysed spectra, oldest first; the frame the networks'
    // outputs belong to is among them, conv_lookahead hops back.
    std::vector<std::vector<Complex>> filter_history_;
    std::vector<float> erb_features_;                   // [channels, nb_erb]
    std::vector<Complex> complex_features_;             // [channels, nb_df]
    std::vector<float> spec_features_;                  // [channels, 2, nb_df]
    std::vector<float> zero_gains_;                     // [channels, nb_erb]
    std::uint32_t quiet_hops_ = 0;

    // Two blocks: while the decoders run on one, the next is analysed and
    // encoded, when the networks allow it.
    Block blocks_[2];
    std::vector<float> hop_lsnr_;
    // The decoders' threads, made on first use; last, so that they stop
    // before what their jobs use goes.
    std::unique_ptr<HelperThread[]> helpers_;
};

// One bundle made ready for many runners: its configuration, its graphs,
// and the networks' run plans for each channel count and mask joining,
// prepared on first use. Plans are immutable and shared; each runner gets
// run states and channel states of its own, so its output equals that of a
// runner made alone. Safe to use from several threads at once.
class DfModel {
public:
    struct Plans;

    static DfResult<std::shared_ptr<const DfModel>> create(DfParams params);
    // The carried bundle's model, made once per process.
    static DfResult<std::shared_ptr<const DfModel>> carried();

    DfResult<DfRunner> make_runner(const DfRunOptions& options) const;
    // Makes the plans for the options' channel count and mask joining now,
    // if not made yet, so that runners asking for them later find them.
    DfResult<bool> prepare(const DfRunOptions& options) const;

    ~DfModel();
    DfModel(const DfModel&) = delete;
    DfModel& operator=(const DfModel&) = delete;

private:
    DfModel(DfParams params, DfModelConfig config);
    DfResult<std::shared_ptr<const Plans>> plans_for(const DfRunOptions& options) const;

    const DfParams params_;
    const DfModelConfig config_;
    mutable std::mutex lock_;
    mutable std::map<std::pair<std::uint32_t, MaskReduction>, std::shared_ptr<const Plans>> plans_;
};

} // namespace zuvo::nfilt
