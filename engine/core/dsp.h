#pragma once
// The look-ahead peak limiter shared by the master bus's true-peak limiting
// and the clean-up chain's peak control. It delays nothing: the look-ahead
// lies in the gain computation, so the output stays sample-aligned.

#include <cstddef>
#include <vector>

namespace zuvo::dsp {

struct PeakLimitResult {
    std::size_t lookahead_samples = 1;
    double min_gain = 1.0; // smallest gain applied; 1.0 when nothing was reduced
};

// Limits channels in place so that no value of `levels` (linear, one per
// frame of the first channel) ends above ceiling_linear. The gain falls in a
// straight line over the look-ahead before a peak and recovers with a
// one-pole release after it. When gains_record is given it is emptied and
// receives the gain of every frame. Frames beyond the end of `levels` count
// as needing no reduction.
PeakLimitResult limit_peaks_rec(std::vector<std::vector<float>>& channels, const std::vector<double>& levels,
                                std::vector<float>* gains_record, double rate_hz, double ceiling_linear,
                                double lookahead_ms, double release_ms);

// max(round(rate * lookahead_ms / 1000), 1), halves away from zero.
std::size_t lookahead_samples(double rate_hz, double lookahead_ms);

} // namespace zuvo::dsp
