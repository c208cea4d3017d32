/*
 * Takes a track through the neural denoiser in blocks of hops and gives back as many samples as
 * went in, with the model's delay cut from the front. A clean mode first becomes an attenuation
 * limit; without one the input is returned as it came. Otherwise a stream is made around a fresh
 * runner: push() gathers samples into planar rows and runs the model whenever they are full, and
 * finish() pads with zeros until the delayed tail is out. Results leave in order through a sink,
 * which denoise_with_runner uses to fill its output.
 */
#include "core/denoise.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

namespace zuvo::denoise {

namespace {

// The cancellation flag is tested before every this many hops (about 2 s).
constexpr std::size_t kHopsPerCancelCheck = 200;
// Hops handed to the runner per call: its networks run over many frames at
// once. Divides kHopsPerCancelCheck.
constexpr std::size_t kHopsPerCall = 40;
// run_call looks at the flag only when a call starts on a multiple of 200. With 30 hops per call,
// for instance, that would happen at hops 0, 600 and 1200 instead.
static_assert(kHopsPerCancelCheck % kHopsPerCall == 0);

EngineError runner_error(std::string_view text) {
    return EngineError::make(ErrorCode::E_RESAMPLE, "curățare: " + std::string(text));
}

} // namespace

std::optional<float> attenuation_limit_db(CleanMode mode, std::optional<float> clean_atten_db) {
    switch (mode) {
    case CleanMode::Off:
        return std::nullopt;
    case CleanMode::Gentle:
        return 12.0f;
    case CleanMode::Firm:
        return 100.0f;
    case CleanMode::Custom:
        // A custom value of 0.5 or less, or NaN, which fails the comparison, counts as no
        // cleaning; 0.6 stays 0.6 and 150 becomes 100, the same limit as Firm.
        if (clean_atten_db && *clean_atten_db > 0.5f)
            return std::min(*clean_atten_db, 100.0f);
        return std::nullopt;
    }
    return std::nullopt;
}

// Only the channel count and the limit vary. prepare_carried and DenoiseStream::make both come
// through here, so plans made ahead are asked for with the same fixed settings as the later
// runner.
nfilt::DfRunOptions run_options(std::uint32_t channels, float limit_db) {
    nfilt::DfRunOptions options;
    options.channels = channels;
    options.post_filter_beta = 0.02f;
    options.attenuation_limit_db = limit_db;
    options.min_snr_db = -10.0f;
    options.max_snr_erb_db = 30.0f;
    options.max_snr_df_db = 20.0f;
    options.mask_reduction = nfilt::MaskReduction::mean;
    options.post_filter = false;
    return options;
}

RunnerFactory carried_runners() {
    return [](const nfilt::DfRunOptions& options) -> nfilt::DfResult<nfilt::DfRunner> {
        auto model = nfilt::DfModel::carried();
        if (!model.ok())
            return model.error();
        return model.value()->make_runner(options);
    };
}

void prepare_carried(std::uint32_t channels) {
    if (auto model = nfilt::DfModel::carried(); model.ok())
        (void)model.value()->prepare(run_options(channels, 100.0f));
}

Result<DenoiseResult> denoise_with(const Audio& input, CleanMode mode, std::optional<float> clean_atten_db,
                                   const CancelToken& cancel) {
    const auto limit_db = attenuation_limit_db(mode, clean_atten_db);
    // This path checks no sample rate: the input is copied unchanged at whatever rate it has.
    if (!limit_db)
        return DenoiseResult{input, 0, 0.0};
    return denoise_with_runner(input, *limit_db, cancel, carried_runners());
}

Result<DenoiseResult> denoise_with_runner(const Audio& input, float limit_db, const CancelToken& cancel,
                                          const RunnerFactory& make_runner) {
    const std::size_t n = input.frames();
    Audio output;
    output.rate = kProjectRate;
    output.channels.assign(input.channels.size(), std::vector<float>(n, 0.0f));
    std::size_t at = 0;
    // The sink refers to output and at, so both are declared before the stream and outlive it.
    // Runs arrive in order without gaps, so appending is enough.
    auto stream = DenoiseStream::make(input.rate, input.channels.size(), n, limit_db, make_runner,
                                      [&](const float* const* channels, std::size_t count) {
                                          for (std::size_t c = 0; c < output.channels.size(); ++c)
                                              std::copy_n(channels[c], count, output.channels[c].data() + at);
                                          at += count;
                                      });
    if (!stream)
        return std::move(stream).error();
    std::vector<const float*> pointers;
    for (const auto& channel : input.channels)
        pointers.push_back(channel.data());
    ZUVO_TRY((*stream)->push(pointers.data(), n, cancel));
    ZUVO_TRY((*stream)->finish(cancel));
    return DenoiseResult{std::move(output), (*stream)->delay_samples(), (*stream)->realtime_factor()};
}

Result<std::unique_ptr<DenoiseStream>> DenoiseStream::make(std::uint32_t rate, std::size_t channels,
                                                           std::size_t frames, float limit_db,
                                                           const RunnerFactory& make_runner, Sink sink) {
    if (rate != kProjectRate)
        return EngineError::make(ErrorCode::E_UNSUPPORTED, "curățarea cere 48 kHz");
    auto made = make_runner(run_options(static_cast<std::uint32_t>(channels), limit_db));
    if (!made.ok())
        return runner_error(made.error().message);
    nfilt::DfRunner& runner = made.value();
    if (runner.sr() != kProjectRate)
        return runner_error("modelul lucrează la " + std::to_string(runner.sr()) + " Hz");
    return std::unique_ptr<DenoiseStream>(new DenoiseStream(std::move(runner), frames, std::move(sink)));
}

// Sizes are read from the runner_ member, as the parameter has been moved from; this relies on
// runner_ being declared first. hops_ rounds up so that input plus delay fits. For a hop of 480,
// an FFT of 960 and a lookahead of 2, delay_ is 960 - 480 + 960 = 1440, and 1000 frames need 6
// hops, since 2440 / 480 is just over 5.
DenoiseStream::DenoiseStream(nfilt::DfRunner runner, std::size_t frames, Sink sink)
    : runner_(std::move(runner)), sink_(std::move(sink)), channels_(runner_.channels()), hop_(runner_.hop_size()),
      delay_(runner_.fft_size() - hop_ + std::size_t{runner_.lookahead()} * hop_), frames_(frames),
      hops_((frames + delay_ + hop_ - 1) / hop_), row_(kHopsPerCall * hop_), in_hops_(channels_ * row_),
      out_hops_(channels_ * row_), pointers_(channels_) {}

// Hops are fed from the input with zeros after its end; each output hop is
// handed on shifted back by the delay, so the first `delay` samples (the
// model filling its pipeline) are dropped.
Status DenoiseStream::push(const float* const* channels, std::size_t count, const CancelToken& cancel) {
    for (std::size_t done = 0; done < count;) {
        const std::size_t take = std::min(row_ - filled_, count - done);
        for (std::size_t c = 0; c < channels_; ++c)
            std::copy_n(channels[c] + done, take, in_hops_.data() + c * row_ + filled_);
        filled_ += take;
        done += take;
        if (filled_ == row_)
            ZUVO_TRY(run_call(kHopsPerCall, cancel));
    }
    return {};
}

Status DenoiseStream::finish(const CancelToken& cancel) {
    // Only the last call can be short, which keeps each call's first hop a multiple of
    // kHopsPerCall.
    while (next_hop_ < hops_)
        ZUVO_TRY(run_call(std::min(kHopsPerCall, hops_ - next_hop_), cancel));
    if (!finite_)
        return runner_error("valori non-finite");
    return {};
}

Status DenoiseStream::run_call(std::size_t count_hops, const CancelToken& cancel) {
    const std::size_t k0 = next_hop_;
    if (k0 % kHopsPerCancelCheck == 0 && cancel.is_cancelled())
        return EngineError::cancelled();
    const auto started = std::chrono::steady_clock::now();
    const std::size_t wanted = count_hops * hop_;
    // Rows are short only when finish() runs the model. The zeros also overwrite samples left
    // there by the previous call.
    for (std::size_t c = 0; c < channels_ && filled_ < wanted; ++c)
        std::fill(in_hops_.data() + c * row_ + filled_, in_hops_.data() + c * row_ + wanted, 0.0f);
    auto processed = runner_.process_hops({in_hops_.data(), channels_, wanted, row_},
                                          {out_hops_.data(), channels_, wanted, row_}, count_hops);
    if (!processed.ok())
        return runner_error(processed.error().message);
    filled_ = 0;
    next_hop_ += count_hops;

    // Output column first + i holds result sample first + i - delay; the
    // hops' results are consecutive, so they go on as one run.
    std::size_t from = wanted, count = 0;
    for (std::size_t j = 0; j < count_hops; ++j) {
        const std::size_t first = (k0 + j) * hop_;
        if (first + hop_ <= delay_)
            continue;
        // For a hop of 480 and a delay of 520, hop 0 is dropped whole and hop 1 skips 40 samples,
        // giving result samples 0 to 439.
        const std::size_t skip = first < delay_ ? delay_ - first : 0;
        const std::size_t start = first + skip - delay_;
        // The zeros fed after the input also yield output; capping at frames_ keeps the total
        // equal to the input length.
        const std::size_t got = start < frames_ ? std::min(hop_ - skip, frames_ - start) : 0;
        if (got == 0)
            continue;
        // The value wanted lies past the last column, so it marks that no start has been found
        // yet.
        if (from == wanted)
            from = j * hop_ + skip;
        count += got;
    }
    if (count > 0) {
        for (std::size_t c = 0; c < channels_; ++c) {
            const float* out = out_hops_.data() + c * row_ + from;
            pointers_[c] = out;
            // Non-finite samples still reach the sink; the flag only makes finish() fail, so what
            // the sink received counts once finish() has succeeded.
            if (finite_ && !all_finite(std::span(out, count)))
                finite_ = false;
        }
        sink_(pointers_.data(), count);
    }
    seconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return {};
}

double DenoiseStream::realtime_factor() const {
    // Below 1 is faster than playback: 2 s spent on 480000 frames gives 0.2.
    const double seconds = static_cast<double>(frames_) / kProjectRate;
    return seconds_ / seconds;
}

} // namespace zuvo::denoise
