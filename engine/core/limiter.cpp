#include "core/limiter.h"

#include "core/dsp.h"
#include "core/loudness.h"

#include <cmath>

namespace zuvo::master {

Result<LimitOutcome> limit_to_tp(const std::vector<std::vector<float>>& mix, const CancelToken& cancel, double gain,
                                 double ceiling_db) {
    using P = LimiterParameters;
    const double ceiling = std::pow(10.0, ceiling_db / 20.0);
    double working_db = ceiling_db;

    LimitOutcome out;
    out.mix = mix;
    std::vector<float>& record = out.gains;
    double min_gain = 1.0;
    // Every pass scales the same mix by the same gain, so the level signal
    // of the first pass serves them all.
    std::vector<double> levels;
    for (;;) {
        for (std::size_t c = 0; c < mix.size(); ++c)
            for (std::size_t k = 0; k < mix[c].size(); ++k)
                out.mix[c][k] = static_cast<float>(gain * static_cast<double>(mix[c][k]));
        if (out.passes == 0) levels = loudness::true_peak_per_sample(out.mix);
        min_gain = dsp::limit_peaks_rec(out.mix, levels, &record, P::kRateHz, std::pow(10.0, working_db / 20.0),
                                        P::kLookaheadMs, P::kReleaseMs)
                       .min_gain;
        out.true_peak = loudness::true_peak(out.mix);
        ++out.passes;
        if (cancel.is_cancelled()) return EngineError::cancelled();
        if (!(out.true_peak > ceiling * P::kTolerance) || out.passes >= P::kMaxPasses) break;
        working_db -= 20.0 * std::log10(out.true_peak / ceiling) + P::kExtraLoweringDb;
    }

    const double reduction = -20.0 * std::log10(min_gain);
    // Never negative: no reduction (a gain of exactly 1) reads +0.0, not -0.0.
    out.max_reduction_db = reduction > 0.0 ? reduction : 0.0;
    for (auto& g : record) g = static_cast<float>(gain * static_cast<double>(g));
    return out;
}

} // namespace zuvo::master
