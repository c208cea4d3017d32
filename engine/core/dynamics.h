#pragma once
// The clean-up chain's dynamics: a linked feed-forward RMS compressor and a
// gain-only look-ahead peak limiter. Both work on planar channels in place
// and return the largest gain reduction they applied.

#include "core/contract.h"

#include <cstddef>
#include <vector>

namespace zuvo::dsp {

struct CompressorParameters {
    static constexpr double kDetectorMs = 10.0;   // RMS detector time constant
    static constexpr double kMinTimeMs = 0.01;    // attack and release floor
    static constexpr double kLevelFloor = 1e-12;  // added to the mean square before the log
};

// Static curve: the output level in dB for an input level, with the ratio
// and knee width already made valid (ratio >= 1, knee >= 0).
double compressor_output_db(double level_db, double threshold_db, double ratio, double knee_db);

// Compresses all channels with one shared gain; returns the largest gain
// reduction in dB (0 or more; 0 without samples).
double compress_gr(std::vector<std::vector<float>>& channels, const CompressorSpec& spec, double rate_hz);

struct LimitGr {
    std::size_t lookahead_samples = 1;
    double max_reduction_db = 0.0; // -0.0 when nothing was reduced
};

// Keeps every sample's magnitude under ceiling_db (dBFS) with gain only; the
// audio is not delayed.
LimitGr limit_gr(std::vector<std::vector<float>>& channels, double rate_hz, double ceiling_db, double lookahead_ms,
                 double release_ms);

} // namespace zuvo::dsp
