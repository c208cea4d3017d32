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
// from the true peaks block by block, the forward minimum of the needs from
// a queue over the look-ahead, the running sums from a ring as long as it.
// Returns the smallest gain.
class Pass {
public:
    Pass(const Channels& mix, double gain, double ceiling_linear, std::vector<float>* record, const LimitedFn& out)
        : mix_(mix), gain_(gain), ceiling_(ceiling_linear), record_(record), out_(out),
          frames_(mix.empty() ? 0 : mix.front().size()),
          span_(dsp::lookahead_samples(LimiterParameters::kRateHz, LimiterParameters::kLookaheadMs)),
          queue_(span_ + 2), sums_(span_ + 1, 0.0), limited_(mix.size(), std::vector<float>(kChunkFrames)) {
        const double release = std::max(LimiterParameters::kReleaseMs, 0.1);
        const double alpha = std::exp(-1.0 / (LimiterParameters::kRateHz * release * 0.001));
        step_ = 1.0 - alpha;
    }

    double run() {
        if (record_) record_->assign(frames_, 0.0f);
        if (frames_ == 0) return 1.0;
        loudness::TruePeakStream levels(
            mix_.size(),
            [this](std::size_t first, const double* q, std::size_t count) {
                for (std::size_t b = 0; b < count; ++b) {
                    const double level = q[b];
                    need(first + b, level > ceiling_ ? ceiling_ / level : 1.0);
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
        // The last windows reach past the end.
        for (std::size_t j = frames_ >= span_ ? frames_ - span_ + 1 : 0; j < frames_; ++j) {
            while (front().first < j) pop_front();
            limit(j, front().second);
        }
        flush();
        return min_gain_;
    }

private:
    using Entry = std::pair<std::size_t, double>;
    Entry& front() { return queue_[head_]; }
    Entry& back() { return queue_[(head_ + size_ - 1) % queue_.size()]; }
    void pop_front() {
        head_ = (head_ + 1) % queue_.size();
        --size_;
    }

    // The need of frame k: the forward minimum over [j, j + span) is known
    // for j = k + 1 - span.
    void need(std::size_t k, double value) {
        while (size_ > 0 && back().second >= value) --size_;
        queue_[(head_ + size_) % queue_.size()] = {k, value};
        ++size_;
        if (k + 1 >= span_) {
            const std::size_t j = k + 1 - span_;
            while (front().first < j) pop_front();
            limit(j, front().second);
        }
    }

    // Frame j with r, the forward minimum of the needs from it.
    void limit(std::size_t j, double r) {
        const std::size_t ring = sums_.size();
        if (j == 0) r0_ = r;
        const double sum = sums_[j % ring] + r;
        sums_[(j + 1) % ring] = sum;
        const std::size_t lo = j + 1 >= span_ ? j + 1 - span_ : 0;
        const double before_start = j + 1 >= span_ ? 0.0 : static_cast<double>(span_ - (j + 1));
        const double avg = (sum - sums_[lo % ring] + r0_ * before_start) / static_cast<double>(span_);
        const double recovered = g_ + step_ * (1.0 - g_);
        g_ = avg < recovered ? avg : recovered;
        if (record_) (*record_)[j] = static_cast<float>(g_);
        for (std::size_t c = 0; c < mix_.size(); ++c) {
            const float scaled = static_cast<float>(gain_ * static_cast<double>(mix_[c][j]));
            limited_[c][held_] = static_cast<float>(g_ * static_cast<double>(scaled));
        }
        if (g_ < min_gain_) min_gain_ = g_;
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
    const std::size_t span_;
    double step_ = 0.0;
    std::vector<Entry> queue_;
    std::size_t head_ = 0, size_ = 0;
    std::vector<double> sums_; // running sums of r, C[j] at j % size
    double r0_ = 1.0;
    double g_ = 1.0;
    double min_gain_ = 1.0;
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
                                         bool measure_lufs) {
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
        const LimitedFn measure = [&](std::size_t, const Channels& limited, std::size_t count) {
            for (std::size_t c = 0; c < limited.size(); ++c) pointers[c] = limited[c].data();
            peaks.push(pointers.data(), count);
            if (loudness) loudness->push(pointers.data(), count);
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
