#include "core/work_calibration.h"

#include "core/filters.h"
#include "core/loudness.h"
#include "core/parallel.h"
#include "denoiser/infer/kernels.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace zuvo {

namespace {

// The least nanoseconds of `runs` runs of `job`, over `units`.
double least(int runs, double units, const std::function<void()>& job) {
    double best = 0.0;
    for (int k = 0; k < runs; ++k) {
        const auto start = std::chrono::steady_clock::now();
        job();
        const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        best = k == 0 ? ns : std::min(best, ns);
    }
    return best / units;
}

// A signal that is neither silent nor regular.
std::vector<float> noise(std::size_t n, std::uint32_t seed) {
    std::vector<float> out(n);
    for (float& v : out) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    return out;
}

double scaled(double weight, double here, double there) {
    if (here <= 0.0 || there <= 0.0)
        return weight;
    return weight * std::clamp(here / there, 1.0 / 8.0, 8.0);
}

} // namespace

KernelTimes time_kernels() {
    KernelTimes times;
    // The true peak as a render measures it, a run of 65536 frames on each
    // of the render's threads (two at the least).
    const std::size_t frames = std::size_t{65536} * std::max<std::size_t>(parallel_threads(), 2);
    const loudness::Channels stereo{noise(frames, 1), noise(frames, 2)};
    times.true_peak = least(3, static_cast<double>(frames), [&] { (void)loudness::true_peak(stereo); });
    constexpr std::size_t kSamples = 8192;
    times.filters = least(5, 2.0 * kSamples, [&] {
        std::vector<float> channel(stereo[0].begin(), stereo[0].begin() + kSamples);
        filters::run(filters::highpass(80.0, 48000.0), channel);
        filters::run(filters::peaking(2500.0, 0.7, -3.0, 48000.0), channel);
    });
    return times;
}

WorkCosts costs_for(const KernelTimes& here, const WorkCosts& measured, const KernelTimes& there) {
    WorkCosts c = measured;
    for (double* w : {&c.measure, &c.limit})
        *w = scaled(*w, here.true_peak, there.true_peak);
    for (double* w : {&c.convert, &c.chain_pass, &c.highpass, &c.compressor, &c.voice_space, &c.peak_control,
                      &c.loudness, &c.speech})
        *w = scaled(*w, here.filters, there.filters);
    return c;
}

std::string kernel_names() {
    // GCC's resolver of the interpolator's clones takes the widest the
    // processor has.
    std::string clone = "default";
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f"))
        clone = "avx512f";
    else if (__builtin_cpu_supports("avx2"))
        clone = "avx2";
#endif
    return "true peak " + clone + ", denoiser " + (infer::use_avx2() ? "avx2+fma" : "portable");
}

} // namespace zuvo
