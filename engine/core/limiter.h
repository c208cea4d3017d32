#pragma once
// The master bus's true-peak limiter: scales the mix, limits it with the
// per-frame true peak as the level, and repeats with a lowered working
// ceiling until the measured true peak is under the ceiling (at most five
// passes). The level is the ceiling detector's (loudness::PeakDetector), and
// the passes aim a margin under the ceiling, so that other meters, whose
// interpolators differ from the engine's, read the result under it too.

#include "core/cancel.h"
#include "core/error.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace zuvo::master {

struct LimiterParameters {
    static constexpr double kRateHz = 48000.0;
    static constexpr double kLookaheadMs = 1.5;
    static constexpr std::size_t kLookaheadSamples = 72;
    static constexpr double kReleaseMs = 80.0;
    static constexpr double kTolerance = 1.0002; // on the linear ceiling, about 0.0017 dB
    static constexpr int kMaxPasses = 5;
    static constexpr double kExtraLoweringDb = 0.01;
    // What a 4x meter's interpolator may add to a peak: libebur128's reads a
    // 16 kHz tone 0.110 dB high; with the tolerance above, 0.12 dB holds.
    static constexpr double kMeterMarginDb = 0.12;
};

struct LimitOutcome {
    std::vector<std::vector<float>> mix; // the limited copy
    double max_reduction_db = 0.0;       // of the last pass, never negative
    double true_peak = 0.0;              // linear, the meter's, after the last pass
    std::vector<float> gains;            // per frame: gain times the last pass's limiter gain
    int passes = 0;
};

// `mix` is not changed; `gain` is a linear factor applied before limiting.
// Fails only with E_CANCELLED, tested after each pass. `passed`, when
// given, is told of each pass's frames as its steps end.
Result<LimitOutcome> limit_to_tp(const std::vector<std::vector<float>>& mix, const CancelToken& cancel, double gain,
                                 double ceiling_db, const std::function<void(std::size_t frames)>& passed = {});

// What limit_to_tp finds, without its limited copy of the mix.
struct LimitSummary {
    double max_reduction_db = 0.0;
    double true_peak = 0.0;
    std::vector<float> gains;
    int passes = 0;
    double gain = 1.0;       // as given
    double working_db = 0.0; // the last pass's working ceiling
    std::optional<double> integrated_lufs; // of the limited mix, when asked for
};

// limit_to_tp for a mix too long to copy: every pass reads `mix` a block at
// a time and keeps only the gains, and looks at the cancel before each block. The same figures and gains. With
// `limited` (one channel per channel of the mix), each pass's limited mix
// replaces what it holds: after the last, what write_limited would make.
// The gains are kept in `room` (any contents), whose memory is reused.
// `passed`, when given, is told of the frames each pass has limited, a
// block at a time.
Result<LimitSummary> limit_to_tp_summary(const std::vector<std::vector<float>>& mix, const CancelToken& cancel,
                                         double gain, double ceiling_db, bool measure_lufs,
                                         std::vector<std::vector<float>>* limited = nullptr,
                                         std::vector<float> room = {},
                                         const std::function<void(std::size_t frames)>& passed = {});

// Replaces `mix` by the limited copy limit_to_tp would have returned for the
// run `summary` describes. With `cancel`, looked at every chunk: once it is
// set the writing stops, and the mix means nothing.
void write_limited(std::vector<std::vector<float>>& mix, const LimitSummary& summary,
                   const CancelToken* cancel = nullptr);

} // namespace zuvo::master
