/*
 * Takes multichannel audio one hop at a time to spectra, runs the networks on features of those
 * spectra, applies the resulting gains and filter coefficients, and turns the frame back into
 * samples. process() does this for one hop through process_raw() and enhance(). process_hops()
 * does it in blocks through encode(), the two decoders and apply(), which calls the same
 * enhance(). Both paths share the spectrum history, the per-channel states and the quiet count, so
 * hops must be enhanced in stream order. In the block path analysis runs ahead, and the history
 * and quiet count move on only in apply() or for a frozen hop.
 */
#include "denoiser/runner.h"

#include <algorithm>
#include <cmath>

#include "denoiser/frame_ops.h"

namespace zuvo::nfilt {

namespace {

// About -70 dB relative to a mean square of 1.
constexpr float kQuietMeanSquare = 1e-7f;
// The count has to exceed this. It is not a plain number of quiet hops: enhance() adds one for a
// hop without gains and sets the count to zero for a hop with gains.
constexpr std::uint32_t kQuietHopsBeforeFreeze = 5;
constexpr float kQuietLsnrDb = -15.0f;
constexpr float kPassThroughLsnrDb = 35.0f;

// Whether a hop's mean square is below the quiet threshold.
bool is_quiet(HopView<const float> input) {
    return mean_square_below(input.data, input.channels, input.hop, input.stride, kQuietMeanSquare);
}

// Moves every queue element one place towards the front and puts the
// oldest at the back, ready to be overwritten by the newest.
void advance(std::vector<std::vector<Complex>>& queue) {
    // Rotating moves the inner vectors, not their samples, so no spectrum is copied or allocated.
    // The queue must not be empty.
    std::rotate(queue.begin(), queue.begin() + 1, queue.end());
}

} // namespace

DfResult<DfRunner> DfRunner::create_with(const DfModelConfig& config, std::unique_ptr<DfNetworks> networks,
                                         const DfRunOptions& options) {
    // Checked before construction, because the constructor has no way to return an error.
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
    // enhance() reads index df_order - lookahead() - 1, so df_order must be greater than
    // lookahead(); the unsigned subtraction would wrap otherwise.
    filter_history_.assign(std::max(config_.df_order, config_.lookahead()), std::vector<Complex>(spectrum_size));
    channel_states_.clear();
    channel_states_.reserve(ch);
    while (channel_states_.size() < ch) {
        // Each channel has its own state, because the analysis history, the synthesis overlap and
        // the running feature means must not mix between channels.
        DFState& state = channel_states_.emplace_back(config_.sr, config_.fft_size, config_.hop_size,
                                                       config_.nb_erb, config_.min_nb_erb_freqs);
        state.init_mean_norm_state();
        state.init_unit_norm_state(config_.nb_df);
    }
    spectrum_.assign(spectrum_size, Complex{});
    erb_features_.assign(ch * config_.nb_erb, 0.0f);
    complex_features_.assign(ch * config_.nb_df, Complex{});
    spec_features_.assign(ch * 2 * config_.nb_df, 0.0f);
    // Stands in for the ERB decoder's output on noise-only frames, which saves running the
    // decoder.
    zero_gains_.assign(ch * config_.nb_erb, 0.0f);
    quiet_hops_ = 0;
}

DfResult<float> DfRunner::process(HopView<const float> input, HopView<float> output) {
    const std::size_t ch = options_.channels;
    const std::size_t bins = config_.freq_bins();

    if (is_quiet(input)) {
        // A frozen hop returns before the history, the channel states and the networks are
        // touched, so they resume later from the last hop that was analysed.
        if (++quiet_hops_ > kQuietHopsBeforeFreeze) {
            for (std::size_t c = 0; c < output.channels; ++c)
                std::fill(output.row(c).begin(), output.row(c).end(), 0.0f);
            return kQuietLsnrDb;
        }
    } else {
        quiet_hops_ = 0;
    }

    // Must come before the analysis, which then overwrites the oldest spectrum, now at the back.
    // If the networks fail further down, this hop stays in the history and the channel states.
    advance(filter_history_);
    std::vector<Complex>& spectrum = filter_history_.back();
    for (std::size_t c = 0; c < ch; ++c)
        frame_analysis(input.row(c), std::span(spectrum).subspan(c * bins, bins), channel_states_[c]);

    // An empty limit compares unequal to 1, so "no limit" goes on to the networks. The input is
    // copied without the usual delay, but its analysis above has still kept the history current.
    if (attenuation_limit_ == 1.0f) {
        for (std::size_t c = 0; c < ch; ++c)
            std::copy_n(input.row(c).begin(), input.hop, output.row(c).begin());
        return kPassThroughLsnrDb;
    }

    compute_features(spectrum, erb_features_.data(), spec_features_.data());
    auto raw = process_raw();
    if (!raw.ok())
        return raw.error();
    return enhance(raw.value(), output);
}

float DfRunner::enhance(const RawOutput& out, HopView<float> output) {
    const std::size_t ch = options_.channels;
    const std::size_t bins = config_.freq_bins();

    // The networks' outputs belong to the frame conv_lookahead hops back.
    spectrum_ = filter_history_[filter_history_.size() - 1 - config_.conv_lookahead];
    // The spectrum was copied out of the history, so the gains leave the stored frames unaltered
    // for the deep filter of later hops. Having gains clears the quiet count, and zero gains do so
    // too. Lacking them adds one on top of what the quiet test added: a quiet hop without gains
    // takes the count from 1 to 3.
    if (out.gains) {
        apply_erb_gains(spectrum_, ch, channel_states_.front().erb_widths(), out.gains->values, out.gains->rows);
        quiet_hops_ = 0;
    } else {
        ++quiet_hops_;
    }

    if (out.coefs) {
        // The taps are the df_order oldest spectra in the history, as analysed and without gains.
        const std::span<const std::vector<Complex>> taps(filter_history_.data(), config_.df_order);
        apply_deep_filter(spectrum_, ch, config_.nb_df, taps, *out.coefs);
    }

    // The noisy counterpart of the frame being enhanced. With df_order 5, lookahead 2 and five
    // stored spectra this is index 2, two hops behind the newest at index 4.
    const std::vector<Complex>& unaltered = filter_history_[config_.df_order - config_.lookahead() - 1];
    // A NaN local SNR fails both comparisons, so such a frame gets no post filter although both
    // decoders ran for it.
    if (options_.post_filter && out.lsnr >= options_.min_snr_db && out.lsnr <= options_.max_snr_erb_db)
        post_filter(unaltered, spectrum_, options_.post_filter_beta);
    // Tests whether a limit is present, not whether its value is nonzero.
    if (attenuation_limit_)
        apply_attenuation_limit(spectrum_, unaltered, *attenuation_limit_);

    for (std::size_t c = 0; c < ch; ++c)
        frame_synthesis(std::span<const Complex>(spectrum_).subspan(c * bins, bins), output.row(c),
                        channel_states_[c]);
    return out.lsnr;
}

// Each round fills a block with analysed hops, encodes it, finishes the block whose decoders are
// still running, then starts this block's decoders. On an error, hops of blocks already applied
// have been written to the output. The returned span points into hop_lsnr_, which the next call
// overwrites.
DfResult<std::span<const float>> DfRunner::process_hops(HopView<const float> input, HopView<float> output,
                                                        std::size_t hops) {
    const std::size_t ch = options_.channels;
    const std::size_t bins = config_.freq_bins();
    const std::size_t hop = config_.hop_size;
    const std::size_t erb_size = ch * config_.nb_erb, spec_size = ch * 2 * config_.nb_df;
    auto hop_in = [&](std::size_t k) {
        // The stride stays that of the whole buffer, so row c of hop k starts at c * stride + k *
        // hop; with hops of 480, hop 2 of row 1 starts at stride + 960.
        return HopView<const float>{input.data + k * hop, input.channels, hop, input.stride};
    };
    auto hop_out = [&](std::size_t k) { return HopView<float>{output.data + k * hop, output.channels, hop, output.stride}; };
    hop_lsnr_.assign(hops, 0.0f);

    const std::size_t max_frames = networks_->max_frames();
    // Pass-through is handled in process() alone, so it takes this path even when the networks
    // could run many frames.
    if (max_frames <= 1 || attenuation_limit_ == 1.0f) {
        for (std::size_t k = 0; k < hops; ++k) {
            auto lsnr = process(hop_in(k), hop_out(k));
            if (!lsnr.ok())
                return lsnr.error();
            hop_lsnr_[k] = lsnr.value();
        }
        return std::span<const float>(hop_lsnr_);
    }

    // With two places for encoded frames the decoders of one block run on
    // two threads while this one analyses and encodes the next block.
    const bool overlap = networks_->encoded_slots() >= 2;
    if (overlap && !helpers_)
        helpers_ = std::make_unique<HelperThread[]>(2);
    for (Block& block : blocks_) {
        block.spectra.resize(max_frames * ch * bins);
        block.erb.resize(max_frames * erb_size);
        block.spec.resize(max_frames * spec_size);
    }
    Block* decoding = nullptr;
    // Waits for the decoders of the block out and enhances its hops.
    const auto finish_decoding = [&]() -> DfResult<bool> {
        if (!decoding)
            return true;
        // Clearing the pointer first keeps the block from being applied twice. Both waits must
        // come before apply() reads the results the helper threads write.
        Block& block = *std::exchange(decoding, nullptr);
        if (overlap) {
            helpers_[0].wait();
            helpers_[1].wait();
        }
        return apply(block, output);
    };
    // Stops the decoders before an error leaves.
    const auto failed = [&](DfError error) -> DfResult<std::span<const float>> {
        // The jobs use the block and the networks, which the caller may reuse or destroy once the
        // error is out. The block they work on is not enhanced.
        if (decoding && overlap) {
            helpers_[0].wait();
            helpers_[1].wait();
        }
        return error;
    };

    std::size_t slot = 0;
    // Hops are analysed ahead of the networks as long as no freeze can hang
    // on the local SNR of a hop still pending: `bound` is the most
    // quiet_hops_ can have reached, exact when no block is out.
    std::uint32_t bound = quiet_hops_;
    std::size_t k = 0;
    while (k < hops) {
        Block& block = blocks_[slot];
        block.hops.clear();
        while (k < hops && block.hops.size() < max_frames) {
            const bool quiet = is_quiet(hop_in(k));
            // Whether a hop is frozen must be known before its analysis, since analysis changes
            // the channel states for good. The bound can be too high, so reaching the limit means
            // only that the exact count is needed.
            if (quiet && bound + 1 > kQuietHopsBeforeFreeze) {
                if (decoding) {
                    // The count the freeze hangs on, exact: the block out
                    // finished, then this block's hops so far.
                    if (auto done = finish_decoding(); !done.ok())
                        return done.error();
                    bound = quiet_hops_;
                    for (const PendingHop& pending : block.hops)
                        bound = (pending.quiet ? bound + 1 : 0) + 1;
                    // Tests the same hop again, now with no decoders running and a tighter bound.
                    continue;
                }
                // Sends the shorter block off first. The hop is then tested again as the first of
                // the next block.
                if (!block.hops.empty())
                    break;
                // Nothing pending: the count is exact and the hop frozen.
                ++quiet_hops_;
                bound = quiet_hops_;
                const HopView<float> out = hop_out(k);
                for (std::size_t c = 0; c < out.channels; ++c)
                    std::fill(out.row(c).begin(), out.row(c).end(), 0.0f);
                hop_lsnr_[k++] = kQuietLsnrDb;
                continue;
            }
            // From a count of 0, one loud hop gives 1 and two quiet ones give 3 and 5; a further
            // quiet hop could then reach 6 and freeze, so it has to wait for the exact count.
            bound = (quiet ? bound + 1 : 0) + 1; // + 1: the hop may end without gains
            const std::size_t j = block.hops.size();
            // The spectrum waits in the block rather than in the filter history, because enhance()
            // finds its frames by their distance from the newest one, and hops of the previous
            // block may still be pending.
            const std::span<Complex> spectrum = std::span(block.spectra).subspan(j * ch * bins, ch * bins);
            for (std::size_t c = 0; c < ch; ++c)
                frame_analysis(hop_in(k).row(c), spectrum.subspan(c * bins, bins), channel_states_[c]);
            compute_features(spectrum, block.erb.data() + j * erb_size, block.spec.data() + j * spec_size);
            block.hops.push_back({k, quiet});
            ++k;
        }
        // An empty block means the remaining hops were frozen, so the outer loop ends and the
        // block still out is finished below.
        if (block.hops.empty())
            continue;
        // Runs while the decoders may still be busy with the other block, which is why the two
        // blocks need separate slots.
        if (auto encoded = encode(block, slot); !encoded.ok())
            return failed(encoded.error());
        if (auto done = finish_decoding(); !done.ok())
            return done.error();
        if (overlap) {
            // The slot is captured by value because it flips just below, while the jobs run. The
            // block is a member, so the reference outlives the job.
            helpers_[0].start([this, &block, slot] { decode_erb(block, slot); });
            helpers_[1].start([this, &block, slot] { decode_df(block, slot); });
            decoding = &block;
            slot ^= 1;
        } else {
            decode_erb(block, slot);
            decode_df(block, slot);
            if (auto done = apply(block, output); !done.ok())
                return done.error();
            // The block has been applied, so the real count replaces the estimate.
            bound = quiet_hops_;
        }
    }
    // With overlap, the last block is still out when the loop ends.
    if (auto done = finish_decoding(); !done.ok())
        return done.error();
    return std::span<const float>(hop_lsnr_);
}

DfResult<bool> DfRunner::encode(Block& block, std::size_t slot) {
    const std::size_t ch = options_.channels;
    const std::size_t n = block.hops.size();
    // The buffers are sized for max_frames, so a shorter block passes just its leading part.
    auto lsnr = networks_->run_encoder_frames(slot, n, std::span<const float>(block.erb).first(n * ch * config_.nb_erb),
                                              std::span<const float>(block.spec).first(n * ch * 2 * config_.nb_df));
    if (!lsnr.ok())
        return lsnr.error();
    if (lsnr.value().size() < n)
        return DfError{"the encoder gave no local SNR"};
    // Copied because the next block's encoder run comes before apply() reads these values.
    block.snr.assign(lsnr.value().begin(), lsnr.value().begin() + static_cast<std::ptrdiff_t>(n));

    // Which decoders run on which frames, as in process_raw().
    block.erb_frames.clear();
    block.df_frames.clear();
    block.noise_only.assign(n, 0);
    for (std::size_t j = 0; j < n; ++j) {
        const float s = block.snr[j];
        const bool nan = std::isnan(s);
        // NaN compares false here and is let through to both decoders below. With the default
        // limits, -12 dB is noise only, 10 dB runs both decoders, 25 dB the ERB decoder alone, and
        // 35 dB neither.
        block.noise_only[j] = s < options_.min_snr_db;
        if (nan || (!block.noise_only[j] && s <= options_.max_snr_erb_db))
            block.erb_frames.push_back(j);
        if (nan || (!block.noise_only[j] && s <= options_.max_snr_df_db))
            block.df_frames.push_back(j);
    }
    // A decoder with no frames is not run, so results left from the block's earlier use would
    // otherwise be applied to these hops.
    block.gains.reset();
    block.coefs.reset();
    return true;
}

void DfRunner::decode_erb(Block& block, std::size_t slot) {
    // An error is kept in the block and reported by apply(). This job writes just the gains and
    // decode_df() just the coefficients, so the two can run side by side.
    if (!block.erb_frames.empty())
        block.gains = networks_->run_erb_decoder_frames(slot, block.erb_frames);
}

void DfRunner::decode_df(Block& block, std::size_t slot) {
    if (!block.df_frames.empty())
        block.coefs = networks_->run_df_decoder_frames(slot, block.df_frames);
}

// Replays the block's hops in order, doing for each what process() does after the networks.
// Results are checked before the first hop, so an error leaves the history, the quiet count and
// the output as they were.
DfResult<bool> DfRunner::apply(Block& block, HopView<float> output) {
    const std::size_t ch = options_.channels;
    const std::size_t bins = config_.freq_bins();
    const std::size_t hop = config_.hop_size;
    const std::size_t n = block.hops.size();

    std::span<const float> gains, coefs;
    std::size_t gain_rows = 0;
    if (block.gains) {
        if (!block.gains->ok())
            return block.gains->error();
        gains = block.gains->value().values;
        gain_rows = block.gains->value().rows;
    }
    if (block.coefs) {
        if (!block.coefs->ok())
            return block.coefs->error();
        coefs = block.coefs->value();
    }
    const std::size_t gain_size = gain_rows * config_.nb_erb;
    const std::size_t coef_size = ch * config_.nb_df * config_.df_order * 2;
    // A decoder that was not run leaves an empty span and an empty frame list, which passes as 0 <
    // 0 is false.
    if (gains.size() < block.erb_frames.size() * gain_size || coefs.size() < block.df_frames.size() * coef_size)
        return DfError{"the decoders gave fewer frames than asked"};

    // The decoders' outputs are packed, holding just the frames asked for. With default limits and
    // local SNRs of 25, 35 and 5 dB, erb_frames is {0, 2} and df_frames is {2}, so hop 2 takes the
    // second set of gains and the first set of coefficients.
    std::size_t next_erb = 0, next_df = 0;
    for (std::size_t j = 0; j < n; ++j) {
        if (block.hops[j].quiet)
            ++quiet_hops_;
        else
            quiet_hops_ = 0;
        advance(filter_history_);
        const auto spectrum = block.spectra.begin() + static_cast<std::ptrdiff_t>(j * ch * bins);
        std::copy_n(spectrum, ch * bins, filter_history_.back().begin());

        RawOutput out;
        out.lsnr = block.snr[j];
        if (block.noise_only[j])
            out.gains = DfNetworks::Gains{zero_gains_, ch};
        else if (next_erb < block.erb_frames.size() && block.erb_frames[next_erb] == j)
            out.gains = DfNetworks::Gains{gains.subspan(next_erb++ * gain_size, gain_size), gain_rows};
        if (next_df < block.df_frames.size() && block.df_frames[next_df] == j)
            out.coefs = coefs.subspan(next_df++ * coef_size, coef_size);
        const std::size_t k = block.hops[j].index;
        hop_lsnr_[k] = enhance(out, HopView<float>{output.data + k * hop, output.channels, hop, output.stride});
    }
    return true;
}

// Call once per analysed hop, in stream order: the feature calls update running means in the
// channel states.
void DfRunner::compute_features(std::span<const Complex> spectrum, float* erb, float* spec) {
    const std::size_t ch = options_.channels;
    const std::size_t bins = config_.freq_bins();
    const std::size_t nb_erb = config_.nb_erb;
    const std::size_t nb_df = config_.nb_df;
    const float alpha = config_.norm_alpha;
    for (std::size_t c = 0; c < ch; ++c) {
        const std::span<const Complex> row = spectrum.subspan(c * bins, bins);
        channel_states_[c].feat_erb(row, alpha, std::span(erb + c * nb_erb, nb_erb));
        // Scratch space, overwritten on each call.
        const std::span<Complex> cplx = std::span(complex_features_).subspan(c * nb_df, nb_df);
        channel_states_[c].feat_cplx(row, alpha, cplx);
        // Real parts come first, then imaginary parts. With nb_df 96, channel 1 has its real parts
        // from 192 and its imaginary parts from 288.
        float* re = spec + c * 2 * nb_df;
        float* im = re + nb_df;
        for (std::size_t f = 0; f < nb_df; ++f) {
            re[f] = cplx[f].real();
            im[f] = cplx[f].imag();
        }
    }
}

// Runs the encoder on the current features, then just the decoders its local SNR calls for. The
// result holds views of gains and coefficients, so process() uses it before the networks run
// again.
DfResult<DfRunner::RawOutput> DfRunner::process_raw() {
    const std::size_t ch = options_.channels;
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

    // Zero gains still count as gains in enhance(), unlike the empty result left when the SNR is
    // above the ERB limit.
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
