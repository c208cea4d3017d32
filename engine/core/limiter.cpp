#include "core/limiter.h"

#include "core/dsp.h"
#include "core/loudness.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace zuvo::master {

namespace {

using Channels = std::vector<std::vector<float>>;

// Frames of the mix read, and of the limited mix handed on, at a time.
constexpr std::size_t kChunkFrames = std::size_t{1} << 16;

// Receives the limited mix a run of frames at a time: (first frame, one
// buffer per channel, frames in them).
using LimitedFn = std::function<void(std::size_t first, const Channels& frames, std::size_t count)>;

// One pass of limit_to_tp over `mix` times `gain`, with dsp::limit_peaks_rec's
// arithmetic, without holding anything as long as the mix: the levels come
// from the true peaks block by block and the gains from dsp::LookaheadGain.
// Returns the smallest gain.
class Pass {
public:
    Pass(const Channels& mix, double gain, double ceiling_linear, std::vector<float>* record, const LimitedFn& out)
        : mix_(mix), gain_(gain), ceiling_(ceiling_linear), record_(record), out_(out),
          frames_(mix.empty() ? 0 : mix.front().size()),
          limiter_(LimiterParameters::kRateHz, LimiterParameters::kLookaheadMs, LimiterParameters::kReleaseMs),
          limited_(mix.size(), std::vector<float>(kChunkFrames)) {}

    double run() {
        if (record_) record_->assign(frames_, 0.0f);
        if (frames_ == 0) return 1.0;
        const auto settled = [this](std::size_t j, double g) { limit(j, g); };
        loudness::TruePeakStream levels(
            mix_.size(),
            [&](std::size_t, const double* q, std::size_t count) {
                for (std::size_t b = 0; b < count; ++b) {
                    const double level = q[b];
                    limiter_.need(level > ceiling_ ? ceiling_ / level : 1.0, settled);
                }
            },
            loudness::PeakDetector::Ceiling);
        Channels scaled(mix_.size(), std::vector<float>(kChunkFrames));
        std::vector<const float*> pointers(mix_.size());
        for (std::size_t a = 0; a < frames_; a += kChunkFrames) {
            const std::size_t count = std::min(kChunkFrames, frames_ - a);
            for (std::size_t c = 0; c < mix_.size(); ++c) {
                for (std::size_t k = 0; k < count; ++k)
                    scaled[c][k] = static_cast<float>(gain_ * static_cast<double>(mix_[c][a + k]));
                pointers[c] = scaled[c].data();
            }
            levels.push(pointers.data(), count);
        }
        levels.finish();
        limiter_.finish(settled);
        flush();
        return limiter_.min_gain();
    }

private:
    // Frame j with its gain g.
    void limit(std::size_t j, double g) {
        if (record_) (*record_)[j] = static_cast<float>(g);
        for (std::size_t c = 0; c < mix_.size(); ++c) {
            const float scaled = static_cast<float>(gain_ * static_cast<double>(mix_[c][j]));
            limited_[c][held_] = static_cast<float>(g * static_cast<double>(scaled));
        }
        if (++held_ == kChunkFrames) flush();
    }

    void flush() {
        if (held_ == 0) return;
        out_(first_, limited_, held_);
        first_ += held_;
        held_ = 0;
    }

    const Channels& mix_;
    const double gain_;
    const double ceiling_;
    std::vector<float>* record_;
    const LimitedFn& out_;
    const std::size_t frames_;
    dsp::LookaheadGain limiter_;
    Channels limited_;
    std::size_t first_ = 0, held_ = 0;
};

// The ceiling detector's per-frame levels of `channels`, and its largest
// level and the meter's true peak.
struct Detected {
    double level = 0.0;
    double meter = 0.0;
};

Detected detect(const Channels& channels, std::vector<double>* levels) {
    const std::size_t frames = channels.empty() ? 0 : channels.front().size();
    Detected out;
    if (levels) levels->assign(frames, 0.0);
    loudness::TruePeakStream stream(
        channels.size(),
        [&](std::size_t first, const double* q, std::size_t count) {
            for (std::size_t b = 0; b < count; ++b) {
                if (q[b] > out.level) out.level = q[b];
                if (levels) (*levels)[first + b] = q[b];
            }
        },
        loudness::PeakDetector::Ceiling);
    std::vector<const float*> pointers(channels.size());
    for (std::size_t a = 0; a < frames; a += kChunkFrames) {
        for (std::size_t c = 0; c < channels.size(); ++c) pointers[c] = channels[c].data() + a;
        stream.push(pointers.data(), std::min(kChunkFrames, frames - a));
    }
    stream.finish();
    out.meter = stream.meter_peak();
    return out;
}

// The ceiling the passes aim at: the requested one less the meters' margin.
double aimed_db(double ceiling_db) { return ceiling_db - LimiterParameters::kMeterMarginDb; }

} // namespace

Result<LimitOutcome> limit_to_tp(const std::vector<std::vector<float>>& mix, const CancelToken& cancel, double gain,
                                 double ceiling_db) {
    using P = LimiterParameters;
    const double ceiling = std::pow(10.0, aimed_db(ceiling_db) / 20.0);
    double working_db = aimed_db(ceiling_db);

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
        if (out.passes == 0) detect(out.mix, &levels);
        min_gain = dsp::limit_peaks_rec(out.mix, levels, &record, P::kRateHz, std::pow(10.0, working_db / 20.0),
                                        P::kLookaheadMs, P::kReleaseMs)
                       .min_gain;
        const Detected after = detect(out.mix, nullptr);
        out.true_peak = after.meter;
        ++out.passes;
        if (cancel.is_cancelled()) return EngineError::cancelled();
        if (!(after.level > ceiling * P::kTolerance) || out.passes >= P::kMaxPasses) break;
        working_db -= 20.0 * std::log10(after.level / ceiling) + P::kExtraLoweringDb;
    }

    const double reduction = -20.0 * std::log10(min_gain);
    // Never negative: no reduction (a gain of exactly 1) reads +0.0, not -0.0.
    out.max_reduction_db = reduction > 0.0 ? reduction : 0.0;
    for (auto& g : record) g = static_cast<float>(gain * static_cast<double>(g));
    return out;
}

Result<LimitSummary> limit_to_tp_summary(const Channels& mix, const CancelToken& cancel, double gain, double ceiling_db,
                                         bool measure_lufs, Channels* limited_mix) {
    using P = LimiterParameters;
    const double ceiling = std::pow(10.0, aimed_db(ceiling_db) / 20.0);
    const std::size_t frames = mix.empty() ? 0 : mix.front().size();

    LimitSummary out;
    out.gain = gain;
    out.working_db = aimed_db(ceiling_db);
    double min_gain = 1.0;
    for (;;) {
        double peak = 0.0;
        loudness::TruePeakStream peaks(
            mix.size(),
            [&](std::size_t, const double* q, std::size_t count) {
                for (std::size_t b = 0; b < count; ++b)
                    if (q[b] > peak) peak = q[b];
            },
            loudness::PeakDetector::Ceiling);
        std::optional<loudness::LoudnessStream> loudness;
        if (measure_lufs) loudness.emplace(mix.size(), frames);
        std::vector<const float*> pointers(mix.size());
        if (limited_mix)
            for (auto& channel : *limited_mix) channel.clear();
        const LimitedFn measure = [&](std::size_t, const Channels& limited, std::size_t count) {
            for (std::size_t c = 0; c < limited.size(); ++c) pointers[c] = limited[c].data();
            peaks.push(pointers.data(), count);
            if (loudness) loudness->push(pointers.data(), count);
            if (limited_mix)
                for (std::size_t c = 0; c < limited.size(); ++c)
                    (*limited_mix)[c].insert((*limited_mix)[c].end(), limited[c].begin(),
                                             limited[c].begin() + static_cast<std::ptrdiff_t>(count));
        };
        min_gain = Pass(mix, gain, std::pow(10.0, out.working_db / 20.0), &out.gains, measure).run();
        peaks.finish();
        out.true_peak = peaks.meter_peak();
        if (loudness) out.integrated_lufs = loudness->integrated();
        ++out.passes;
        if (cancel.is_cancelled()) return EngineError::cancelled();
        if (!(peak > ceiling * P::kTolerance) || out.passes >= P::kMaxPasses) break;
        out.working_db -= 20.0 * std::log10(peak / ceiling) + P::kExtraLoweringDb;
    }

    const double reduction = -20.0 * std::log10(min_gain);
    out.max_reduction_db = reduction > 0.0 ? reduction : 0.0;
    for (auto& g : out.gains) g = static_cast<float>(gain * static_cast<double>(g));
    return out;
}

void write_limited(Channels& mix, const LimitSummary& summary) {
    // A frame is written only after every read of it: the levels run ahead
    // of the limited frames by the look-ahead.
    const LimitedFn write = [&](std::size_t first, const Channels& limited, std::size_t count) {
        for (std::size_t c = 0; c < mix.size(); ++c)
            std::copy(limited[c].begin(), limited[c].begin() + static_cast<std::ptrdiff_t>(count),
                      mix[c].begin() + static_cast<std::ptrdiff_t>(first));
    };
    Pass(mix, summary.gain, std::pow(10.0, summary.working_db / 20.0), nullptr, write).run();
}

} // namespace zuvo::master
