#include "denoiser/runner.h"

#include <algorithm>
#include <cmath>

#include "denoiser/frame_ops.h"

namespace zuvo::nfilt {

namespace {

constexpr float kQuietMeanSquare = 1e-7f;
constexpr std::uint32_t kQuietHopsBeforeFreeze = 5;
constexpr float kQuietLsnrDb = -15.0f;
constexpr float kPassThroughLsnrDb = 35.0f;

// Moves every queue element one place towards the front and puts the
// oldest at the back, ready to be overwritten by the newest.
void advance(std::vector<std::vector<Complex>>& queue) {
    std::rotate(queue.begin(), queue.begin() + 1, queue.end());
}

} // namespace

DfResult<DfRunner> DfRunner::create_with(const DfModelConfig& config, std::unique_ptr<DfNetworks> networks,
                                         const DfRunOptions& options) {
    if (auto type = config.check_model_type(); !type.ok())
        return type.error();
    return DfRunner(config, std::move(networks), options);
}

DfRunner::DfRunner(const DfModelConfig& config, std::unique_ptr<DfNetworks> networks, const DfRunOptions& options)
    : config_(config),
      options_(options),
      attenuation_limit_(attenuation_factor(options.attenuation_limit_db)),
      networks_(std::move(networks)) {
    init();
}

void DfRunner::init() {
    const std::size_t ch = options_.channels;
    const std::size_t spectrum_size = ch * config_.freq_bins();
    gain_delay_line_.assign(config_.df_order + config_.conv_lookahead, std::vector<Complex>(spectrum_size));
    filter_history_.assign(std::max(config_.df_order, config_.lookahead()), std::vector<Complex>(spectrum_size));
    channel_states_.clear();
    channel_states_.reserve(ch);
    while (channel_states_.size() < ch) {
        DFState& state = channel_states_.emplace_back(config_.sr, config_.fft_size, config_.hop_size,
                                                       config_.nb_erb, config_.min_nb_erb_freqs);
        state.init_mean_norm_state();
        state.init_unit_norm_state(config_.nb_df);
    }
    spectrum_.assign(spectrum_size, Complex{});
    erb_features_.assign(ch * config_.nb_erb, 0.0f);
    complex_features_.assign(ch * config_.nb_df, Complex{});
    spec_features_.assign(ch * 2 * config_.nb_df, 0.0f);
    zero_gains_.assign(ch * config_.nb_erb, 0.0f);
    quiet_hops_ = 0;
}

DfResult<float> DfRunner::process(HopView<const float> input, HopView<float> output) {
    const std::size_t ch = options_.channels;
    const std::size_t bins = config_.freq_bins();

    double sum_squares = 0.0;
    for (std::size_t c = 0; c < input.channels; ++c)
        for (const float x : input.row(c))
            sum_squares += static_cast<double>(x) * x;
    const std::size_t count = input.channels * input.hop;
    const double mean_square = count ? sum_squares / static_cast<double>(count) : 0.0;
    if (mean_square < kQuietMeanSquare) {
        if (++quiet_hops_ > kQuietHopsBeforeFreeze) {
            for (std::size_t c = 0; c < output.channels; ++c)
                std::fill(output.row(c).begin(), output.row(c).end(), 0.0f);
            return kQuietLsnrDb;
        }
    } else {
        quiet_hops_ = 0;
    }

    advance(gain_delay_line_);
    advance(filter_history_);
    for (std::size_t c = 0; c < ch; ++c)
        frame_analysis(input.row(c), std::span(spectrum_).subspan(c * bins, bins), channel_states_[c]);
    gain_delay_line_.back() = spectrum_;
    filter_history_.back() = spectrum_;

    if (attenuation_limit_ == 1.0f) {
        for (std::size_t c = 0; c < ch; ++c)
            std::copy_n(input.row(c).begin(), input.hop, output.row(c).begin());
        return kPassThroughLsnrDb;
    }

    auto raw = process_raw();
    if (!raw.ok())
        return raw.error();
    const RawOutput& out = raw.value();

    // The networks' outputs belong to the frame conv_lookahead hops back.
    std::vector<Complex>& target = gain_delay_line_[config_.df_order - 1];
    if (out.gains) {
        apply_erb_gains(target, ch, channel_states_.front().erb_widths(), out.gains->values, out.gains->rows);
        quiet_hops_ = 0;
    } else {
        ++quiet_hops_;
    }
    spectrum_ = target;

    if (out.coefs) {
        const std::span<const std::vector<Complex>> taps(filter_history_.data(), config_.df_order);
        apply_deep_filter(spectrum_, ch, config_.nb_df, taps, *out.coefs);
    }

    const std::vector<Complex>& unaltered = filter_history_[config_.df_order - config_.lookahead() - 1];
    if (options_.post_filter && out.lsnr >= options_.min_snr_db && out.lsnr <= options_.max_snr_erb_db)
        post_filter(unaltered, spectrum_, options_.post_filter_beta);
    if (attenuation_limit_)
        apply_attenuation_limit(spectrum_, unaltered, *attenuation_limit_);

    for (std::size_t c = 0; c < ch; ++c)
        frame_synthesis(std::span<const Complex>(spectrum_).subspan(c * bins, bins), output.row(c),
                        channel_states_[c]);
    return out.lsnr;
}

DfResult<DfRunner::RawOutput> DfRunner::process_raw() {
    const std::size_t ch = options_.channels;
    const std::size_t bins = config_.freq_bins();
    const std::size_t nb_erb = config_.nb_erb;
    const std::size_t nb_df = config_.nb_df;
    const float alpha = config_.norm_alpha;

    for (std::size_t c = 0; c < ch; ++c) {
        const std::span<const Complex> row = std::span<const Complex>(spectrum_).subspan(c * bins, bins);
        channel_states_[c].feat_erb(row, alpha, std::span(erb_features_).subspan(c * nb_erb, nb_erb));
        const std::span<Complex> cplx = std::span(complex_features_).subspan(c * nb_df, nb_df);
        channel_states_[c].feat_cplx(row, alpha, cplx);
        float* re = spec_features_.data() + c * 2 * nb_df;
        float* im = re + nb_df;
        for (std::size_t f = 0; f < nb_df; ++f) {
            re[f] = cplx[f].real();
            im[f] = cplx[f].imag();
        }
    }

    auto lsnr = networks_->run_encoder(erb_features_, spec_features_);
    if (!lsnr.ok())
        return lsnr.error();
    if (lsnr.value().empty())
        return DfError{"the encoder gave no local SNR"};

    RawOutput out;
    out.lsnr = lsnr.value().front();
    const float s = out.lsnr;
    const bool nan = std::isnan(s);
    const bool noise_only = s < options_.min_snr_db;
    const bool run_erb = nan || (!noise_only && s <= options_.max_snr_erb_db);
    const bool run_df = nan || (!noise_only && s <= options_.max_snr_df_db);

    if (noise_only) {
        out.gains = DfNetworks::Gains{zero_gains_, ch};
    } else if (run_erb) {
        auto gains = networks_->run_erb_decoder();
        if (!gains.ok())
            return gains.error();
        out.gains = gains.value();
    }
    if (run_df) {
        auto coefs = networks_->run_df_decoder();
        if (!coefs.ok())
            return coefs.error();
        out.coefs = coefs.value();
    }
    return out;
}

} // namespace zuvo::nfilt
