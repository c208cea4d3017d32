#pragma once
// The costs of a render's steps on the processor it runs on: the kernels
// the steps spend their time in, timed briefly, scale the weights measured
// on another machine (work_costs.h) kind by kind, as far as they differ
// from what they took there.

#include "core/work_costs.h"

#include <string>

namespace zuvo {

// Nanoseconds each kernel takes here, the least of a few runs.
struct KernelTimes {
    double true_peak = 0.0; // a stereo frame through the true-peak interpolator, on the render's threads
    double filters = 0.0;   // a sample through the chain's two biquads
};

// What they took where the weights were measured, by time_kernels().
inline constexpr KernelTimes kWeighedKernels{.true_peak = 77.3, .filters = 3.71};

// Times each kernel here: some 30 ms in all, once for a machine where a
// render keeps them (kept_kernels.h). The true peak runs on the
// render's threads (parallel.h): a render on fewer cores than the weights
// were measured on counts its measurement and limiter slower.
KernelTimes time_kernels();

// The weights `measured` where the kernels took `there`, each scaled by
// what the kernel its steps spend their time in takes `here` against
// `there` (by at most 8 times either way): the measurement and the limiter
// by the true-peak interpolator; the chain's stages, the conversion and the
// loudness and speech figures by the biquads. The steps that move samples
// through memory and files, the denoiser, a track's and a file's own cost
// stay as measured: the render's timing of them corrects them
// (RenderMeter). A pass over memory foretold them no better than the
// weights: on a processor with a large cache it ran five times faster
// than where they were weighed, while placing a kept track ran five times
// slower and adding it to a bus twice as fast.
WorkCosts costs_for(const KernelTimes& here, const WorkCosts& measured = {},
                    const KernelTimes& there = kWeighedKernels);

// The kernels this processor runs: the true-peak interpolator's clone and
// the denoiser's, "true peak avx2, denoiser avx2+fma".
std::string kernel_names();

} // namespace zuvo
