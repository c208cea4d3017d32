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
        if (clean_atten_db && *clean_atten_db > 0.5f)
            return std::min(*clean_atten_db, 100.0f);
        return std::nullopt;
    }
    return std::nullopt;
}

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

Result<DenoiseResult> denoise_with(const Audio& input, CleanMode mode, std::optional<float> clean_atten_db,
                                   const CancelToken& cancel) {
    const auto limit_db = attenuation_limit_db(mode, clean_atten_db);
    if (!limit_db)
        return DenoiseResult{input, 0, 0.0};
    return denoise_with_runner(input, *limit_db, cancel,
                               [](const nfilt::DfRunOptions& options) -> nfilt::DfResult<nfilt::DfRunner> {
                                   auto model = nfilt::DfModel::carried();
                                   if (!model.ok())
                                       return model.error();
                                   return model.value()->make_runner(options);
                               });
}

Result<DenoiseResult> denoise_with_runner(const Audio& input, float limit_db, const CancelToken& cancel,
                                          const RunnerFactory& make_runner) {
    if (input.rate != kProjectRate)
        return EngineError::make(ErrorCode::E_UNSUPPORTED, "curățarea cere 48 kHz");

    const auto channels = static_cast<std::uint32_t>(input.channels.size());
    auto made = make_runner(run_options(channels, limit_db));
    if (!made.ok())
        return runner_error(made.error().message);
    nfilt::DfRunner& runner = made.value();
    if (runner.sr() != kProjectRate)
        return runner_error("modelul lucrează la " + std::to_string(runner.sr()) + " Hz");

    const std::size_t hop = runner.hop_size();
    const std::size_t delay = runner.fft_size() - hop + std::size_t{runner.lookahead()} * hop;
    const std::size_t n = input.frames();
    const std::size_t hops = (n + delay + hop - 1) / hop;

    // Hops are fed from the input with zeros after its end; each output hop
    // is written to the result shifted back by the delay, so the first
    // `delay` samples (the model filling its pipeline) are dropped.
    Audio output;
    output.rate = kProjectRate;
    output.channels.assign(channels, std::vector<float>(n, 0.0f));
    // Rows of kHopsPerCall hops, one row per channel.
    const std::size_t row = kHopsPerCall * hop;
    std::vector<float> in_hops(channels * row);
    std::vector<float> out_hops(channels * row);

    const auto started = std::chrono::steady_clock::now();
    for (std::size_t k0 = 0; k0 < hops; k0 += kHopsPerCall) {
        if (k0 % kHopsPerCancelCheck == 0 && cancel.is_cancelled())
            return EngineError::cancelled();

        const std::size_t count_hops = std::min(kHopsPerCall, hops - k0);
        const std::size_t first_sample = k0 * hop;
        for (std::size_t c = 0; c < channels; ++c) {
            const std::vector<float>& src = input.channels[c];
            const std::size_t wanted = count_hops * hop;
            const std::size_t available = first_sample < n ? std::min(wanted, n - first_sample) : 0;
            float* dst = in_hops.data() + c * row;
            std::copy_n(src.data() + (available ? first_sample : 0), available, dst);
            std::fill(dst + available, dst + wanted, 0.0f);
        }
        auto processed = runner.process_hops({in_hops.data(), channels, count_hops * hop, row},
                                             {out_hops.data(), channels, count_hops * hop, row}, count_hops);
        if (!processed.ok())
            return runner_error(processed.error().message);

        for (std::size_t j = 0; j < count_hops; ++j) {
            // Output column first + i holds result sample first + i - delay.
            const std::size_t first = (k0 + j) * hop;
            if (first + hop <= delay)
                continue;
            const std::size_t skip = first < delay ? delay - first : 0;
            const std::size_t start = first + skip - delay;
            const std::size_t count = start < n ? std::min(hop - skip, n - start) : 0;
            for (std::size_t c = 0; c < channels && count > 0; ++c)
                std::copy_n(out_hops.data() + c * row + j * hop + skip, count, output.channels[c].data() + start);
        }
    }
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    for (const auto& channel : output.channels)
        if (!std::all_of(channel.begin(), channel.end(), [](float x) { return std::isfinite(x); }))
            return runner_error("valori non-finite");

    const double seconds = static_cast<double>(n) / kProjectRate;
    return DenoiseResult{std::move(output), delay, elapsed / seconds};
}

} // namespace zuvo::denoise
