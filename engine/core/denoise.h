#pragma once
// The chain's clean stage: the neural denoiser over one track at 48 kHz,
// with the model's delay removed so that the result lines up with the input.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>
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

// Runners over the model carried in the engine.
RunnerFactory carried_runners();
// Makes the carried model's network plans for `channels` channels now, ahead
// of the first runner that needs them; a failure is left for that runner.
void prepare_carried(std::uint32_t channels);

// denoise_with for a limit that is set, with runners made by `make_runner`.
Result<DenoiseResult> denoise_with_runner(const Audio& input, float attenuation_limit_db, const CancelToken& cancel,
                                          const RunnerFactory& make_runner);

// The clean stage over a signal of `frames` frames given a run of frames at
// a time: the samples of denoise_with_runner, handed on in order as soon as
// the model has made them, the rest by finish(). Holds a few hops.
class DenoiseStream {
public:
    using Sink = std::function<void(const float* const* channels, std::size_t count)>;

    static Result<std::unique_ptr<DenoiseStream>> make(std::uint32_t rate, std::size_t channels, std::size_t frames,
                                                       float attenuation_limit_db, const RunnerFactory& make_runner,
                                                       Sink sink);
    // Fails as denoise_with_runner does: cancelled, or the runner's error.
    Status push(const float* const* channels, std::size_t count, const CancelToken& cancel);
    // Also fails when the model made a value that is not finite.
    Status finish(const CancelToken& cancel);

    std::uint64_t delay_samples() const { return delay_; }
    double realtime_factor() const;

private:
    DenoiseStream(nfilt::DfRunner runner, std::size_t frames, Sink sink);
    Status run_call(std::size_t count_hops, const CancelToken& cancel);

    nfilt::DfRunner runner_;
    Sink sink_;
    std::size_t channels_, hop_, delay_, frames_, hops_, row_;
    std::vector<float> in_hops_, out_hops_; // rows of kHopsPerCall hops, one per channel
    std::vector<const float*> pointers_;
    std::size_t filled_ = 0; // input samples in the rows
    std::size_t next_hop_ = 0;
    bool finite_ = true;
    double seconds_ = 0.0; // in the runner's calls
};

} // namespace zuvo::denoise
