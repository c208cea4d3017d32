#pragma once
// The clean-up chain's dynamics: a linked feed-forward RMS compressor and a
// gain-only look-ahead peak limiter. Both work on planar channels in place
// and return the largest gain reduction they applied.

#include "core/contract.h"
#include "core/dsp.h"

#include <cstddef>
#include <functional>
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

// compress_gr over a signal given a run of frames at a time: the same
// samples and reduction, the detector and gain carried between runs.
class Compressor {
public:
    Compressor(const CompressorSpec& spec, double rate_hz, std::size_t channels);
    // `count` frames of every channel, changed in place.
    void run(float* const* channels, std::size_t count);
    double max_reduction_db() const { return most_; }

private:
    double threshold_ = 0.0, ratio_ = 1.0, knee_ = 0.0;
    double a_detect_ = 0.0, a_attack_ = 0.0, a_release_ = 0.0;
    double count_ = 1.0;
    std::size_t channels_ = 0;
    double level_ = 0.0, gain_db_ = 0.0, most_ = 0.0;
};

struct LimitGr {
    std::size_t lookahead_samples = 1;
    double max_reduction_db = 0.0; // -0.0 when nothing was reduced
};

// Keeps every sample's magnitude under ceiling_db (dBFS) with gain only; the
// audio is not delayed.
LimitGr limit_gr(std::vector<std::vector<float>>& channels, double rate_hz, double ceiling_db, double lookahead_ms,
                 double release_ms);

// limit_gr over a signal given a run of frames at a time, holding only the
// look-ahead: a frame is handed on once the frames its gain depends on have
// arrived, the last ones by finish(). The same samples and reduction.
class PeakControl {
public:
    // Receives limited frames in order: one pointer per channel, a count.
    using Sink = std::function<void(const float* const* channels, std::size_t count)>;

    PeakControl(std::size_t channels, double rate_hz, double ceiling_db, double lookahead_ms, double release_ms,
                Sink sink);
    void push(const float* const* channels, std::size_t count);
    void finish();
    LimitGr result() const;

private:
    static constexpr std::size_t kOutFrames = 4096;
    void limited(std::size_t j, double g);
    void flush();

    std::size_t channels_;
    double ceiling_;
    LookaheadGain gain_;
    Sink sink_;
    std::vector<std::vector<float>> held_; // frames waiting for their gain, ring of span
    std::vector<std::vector<float>> out_;  // limited frames not yet handed on
    std::vector<const float*> out_pointers_;
    std::size_t pushed_ = 0, ready_ = 0;
};

} // namespace zuvo::dsp
