/*
 * Feeds planar channels to libebur128 in interleaved chunks and returns the gated loudness of the
 * whole signal with the highest true peak among its channels.
 */
#pragma once
// An independent meter for tests: libebur128's integrated loudness and
// true peak over planar float channels at 48000 Hz.

#include <ebur128.h>

#include <cmath>
#include <memory>
#include <vector>

namespace zuvo::testing {

struct ReferenceLevels {
    double integrated_lufs = -HUGE_VAL;
    double true_peak_dbtp = -HUGE_VAL;
};

inline ReferenceLevels reference_levels(const std::vector<std::vector<float>>& channels) {
    const unsigned count = static_cast<unsigned>(channels.size());
    // ebur128_destroy takes the address of the pointer, so a lambda adapts it to the deleter's
    // signature.
    std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> state(
        ebur128_init(count, 48000, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK),
        [](ebur128_state* s) { ebur128_destroy(&s); });
    const std::size_t n = channels.empty() ? 0 : channels.front().size();
    constexpr std::size_t kChunk = 48000;
    std::vector<float> interleaved(kChunk * count);
    // The last chunk may be shorter: 100000 frames go in as 48000, 48000 and 4000. Each channel
    // must be at least as long as the first, which sets n.
    for (std::size_t a0 = 0; a0 < n; a0 += kChunk) {
        const std::size_t frames = std::min(kChunk, n - a0);
        for (std::size_t f = 0; f < frames; ++f)
            for (unsigned c = 0; c < count; ++c) interleaved[f * count + c] = channels[c][a0 + f];
        ebur128_add_frames_float(state.get(), interleaved.data(), frames);
    }
    ReferenceLevels out;
    ebur128_loudness_global(state.get(), &out.integrated_lufs);
    double peak = 0.0;
    for (unsigned c = 0; c < count; ++c) {
        double p = 0.0;
        ebur128_true_peak(state.get(), c, &p);
        peak = std::max(peak, p);
    }
    // A peak of 0 gives minus infinity, matching the default.
    out.true_peak_dbtp = 20.0 * std::log10(peak);
    return out;
}

} // namespace zuvo::testing
