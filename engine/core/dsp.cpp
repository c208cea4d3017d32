/*
 * Turns levels into needed gains and applies each settled gain to the channels in place. A gain
 * arrives after later levels have been read, which works because the levels are kept apart from
 * the samples.
 */
#include "core/dsp.h"

#include "core/saturate.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace zuvo::dsp {

std::size_t lookahead_samples(double rate_hz, double lookahead_ms) {
    const double rounded = std::round(rate_hz * (lookahead_ms * 0.001));
    // The span divides the average in LookaheadGain, so it is at least 1: 48000 Hz and 1.5 ms give
    // 72, 0 ms gives 1.
    return rounded >= 1.0 ? saturate_cast<std::size_t>(rounded) : 1;
}

PeakLimitResult limit_peaks_rec(std::vector<std::vector<float>>& channels, const std::vector<double>& levels,
                                std::vector<float>* gains_record, double rate_hz, double ceiling_linear,
                                double lookahead_ms, double release_ms) {
    const std::size_t n = channels.empty() ? 0 : channels.front().size();
    if (gains_record) {
        gains_record->clear();
        gains_record->reserve(n);
    }
    LookaheadGain gain(rate_hz, lookahead_ms, release_ms);
    const auto apply = [&](std::size_t k, double g) {
        if (gains_record) gains_record->push_back(static_cast<float>(g));
        for (auto& channel : channels)
            if (k < channel.size()) channel[k] = static_cast<float>(g * static_cast<double>(channel[k]));
    };
    for (std::size_t k = 0; k < n; ++k) {
        const double level = k < levels.size() ? levels[k] : 0.0;
        // A level of 2.0 under a ceiling of 0.5 needs a gain of 0.25.
        gain.need(level > ceiling_linear ? ceiling_linear / level : 1.0, apply);
    }
    gain.finish(apply);
    return {gain.span(), gain.min_gain()};
}

} // namespace zuvo::dsp
