#pragma once
// The chain's clean stage: the neural denoiser over one track at 48 kHz,
// with the model's delay removed so that the result lines up with the input.

#include <cstdint>
#include <functional>
#include <optional>

#include "core/audio.h"
#include "core/cancel.h"
#include "core/contract.h"
#include "core/error.h"
#include "denoiser/runner.h"

namespace zuvo::denoise {

struct DenoiseResult {
    Audio audio;                  // same channels and length as the input, 48 kHz
    std::uint64_t delay_samples;  // model delay that was removed
    double realtime_factor;       // processing seconds per second of audio (hop loop only)
};

// The greatest attenuation in dB for a clean mode: none for off, and for
// custom without a value above 0.5 dB.
std::optional<float> attenuation_limit_db(CleanMode mode, std::optional<float> clean_atten_db);

// The runner options of the clean stage for `channels` channels and a limit.
nfilt::DfRunOptions run_options(std::uint32_t channels, float attenuation_limit_db);

// Denoises with the model carried in the engine; a fresh runner per call,
// over network plans shared by every call of the process.
Result<DenoiseResult> denoise_with(const Audio& input, CleanMode mode, std::optional<float> clean_atten_db,
                                   const CancelToken& cancel);

using RunnerFactory = std::function<nfilt::DfResult<nfilt::DfRunner>(const nfilt::DfRunOptions&)>;

// denoise_with for a limit that is set, with runners made by `make_runner`.
Result<DenoiseResult> denoise_with_runner(const Audio& input, float attenuation_limit_db, const CancelToken& cancel,
                                          const RunnerFactory& make_runner);

} // namespace zuvo::denoise
