#pragma once
// The clean-up chain of one track: neural clean, high-pass, compressor,
// voice-space peaking filter and peak control, in that order, with whole
// results and denoised audio kept in the chain cache.

#include "core/audio.h"
#include "core/cancel.h"
#include "core/chain_cache.h"
#include "core/contract.h"
#include "core/denoise.h"
#include "core/error.h"
#include "core/report.h"

#include <functional>
#include <optional>
#include <string>

namespace zuvo::chain {

struct ChainParameters {
    static constexpr double kRateHz = 48000.0; // the filters and dynamics are designed for it
    static constexpr double kEqCentreHz = 2500.0;
    static constexpr double kEqQ = 0.7;
    static constexpr double kPeakLookaheadMs = 1.5;
    static constexpr double kPeakReleaseMs = 60.0;
};

struct Processed {
    Audio audio;
    ChainReport report;
};

// The effective settings: preset defaults by role filled in, disabled
// stages removed, a custom clean without a usable attenuation turned off.
ChainSpec resolve(const ChainSpec& spec, Role role);

// The clean stage as the chain calls it (tests put a stand-in here).
using Denoiser = std::function<Result<denoise::DenoiseResult>(const Audio&, CleanMode, std::optional<float>,
                                                              const CancelToken&)>;

// Runs the chain over a copy of `audio`. Nothing (bypassed) when no stage
// runs; otherwise the processed audio and its report. The cache is used
// when both the key and the folder are given.
Result<std::optional<Processed>> process(const Audio& audio, const ChainSpec& spec, Role role,
                                         const std::optional<std::string>& key,
                                         const std::optional<std::string>& cache_dir, const CancelToken& cancel);
Result<std::optional<Processed>> process_with(const Audio& audio, const ChainSpec& spec, Role role,
                                              const std::optional<std::string>& key,
                                              const std::optional<std::string>& cache_dir,
                                              const CancelToken& cancel, const Denoiser& denoiser);

// round(db * 100) / 100, halves away from zero.
double round_centi(double db);

} // namespace zuvo::chain
