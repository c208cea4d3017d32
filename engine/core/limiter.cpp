#include "core/limiter.h"

#include "core/dsp.h"
#include "core/loudness.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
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
// The gains are worked out on a thread of their own while the calling thread
// goes on with the next levels and hands on the limited frames (the same
// runs of frames, in the same order); where no thread can be had, all of it
// on the calling thread. Returns the smallest gain.
class Pass {
public:
    // With `cancel`, looked at before each chunk ("limiter"): once it is set
    // the pass stops where it is.
    Pass(const Channels& mix, double gain, double ceiling_linear, std::vector<float>* record, const LimitedFn& out,
         const CancelToken* cancel = nullptr)
        : mix_(mix), gain_(gain), ceiling_(ceiling_linear), record_(record), out_(out), cancel_(cancel),
          frames_(mix.empty() ? 0 : mix.front().size()),
          limiter_(LimiterParameters::kRateHz, LimiterParameters::kLookaheadMs, LimiterParameters::kReleaseMs),
          limited_(mix.size(), std::vector<float>(kChunkFrames)) {}

    double run() {
        if (record_) record_->assign(frames_, 0.0f);
        if (frames_ == 0) return 1.0;
        std::vector<double> needs;
        loudness::TruePeakStream levels(
            mix_.size(),
            [&](std::size_t, const double* q, std::size_t count) {
                for (std::size_t b = 0; b < count; ++b) {
                    const double level = q[b];
                    needs.push_back(level > ceiling_ ? ceiling_ / level : 1.0);
                }
            },
            loudness::PeakDetector::Ceiling);
        std::optional<std::jthread> gains;
        try {
            for (int i = 0; i < 3; ++i) spare_chunks_.emplace_back(mix_.size(), std::vector<float>(kChunkFrames));
            gains.emplace([this] { settle_all(); });
        } catch (const std::system_error&) {
            gains.reset();
        }
        // Leaving early (a throw), the gains' thread is let go before it is
        // joined.
        struct Abandon {
            Pass& pass;
            bool armed = true;
            ~Abandon() {
                if (armed) pass.abandon();
            }
        } abandon{*this};
        // Hands the needs found so far on, or settles them here.
        const auto hand_on = [&] {
            if (!gains) {
                settle(needs);
                needs.clear();
                return;
            }
            std::unique_lock guard(lock_);
            pending_.push_back(std::move(needs));
            needs = take_spare(spare_needs_);
            changed_.notify_all();
            // At most one run of needs waits: the levels keep no further ahead.
            measure(guard, [&] { return pending_.size() <= 1; });
        };
        Channels scaled(mix_.size(), std::vector<float>(kChunkFrames));
        std::vector<const float*> pointers(mix_.size());
        for (std::size_t a = 0; a < frames_; a += kChunkFrames) {
            if (is_cancelled(cancel_, "limiter")) return 1.0; // the guard lets the gains' thread go
            const std::size_t count = std::min(kChunkFrames, frames_ - a);
            for (std::size_t c = 0; c < mix_.size(); ++c) {
                for (std::size_t k = 0; k < count; ++k)
                    scaled[c][k] = static_cast<float>(gain_ * static_cast<double>(mix_[c][a + k]));
                pointers[c] = scaled[c].data();
            }
            levels.push(pointers.data(), count);
            hand_on();
        }
        levels.finish();
        hand_on();
        if (!gains) {
            finish();
        } else {
            std::unique_lock guard(lock_);
            ended_ = true;
            changed_.notify_all();
            measure(guard, [&] { return finished_; });
        }
        abandon.armed = false;
        gains.reset(); // joins
        return limiter_.min_gain();
    }

private:
    template <class T>
    static T take_spare(std::vector<T>& spare) {
        if (spare.empty()) return T{};
        T out = std::move(spare.back());
        spare.pop_back();
        return out;
    }

    void settle(const std::vector<double>& needs) {
        const auto settled = [this](std::size_t j, double g) { limit(j, g); };
        for (const double need : needs) limiter_.need(need, settled);
    }

    void finish() {
        limiter_.finish([this](std::size_t j, double g) { limit(j, g); });
        flush();
    }

    // Nothing more is handed on: the gains' thread drops what it makes.
    void abandon() {
        std::lock_guard guard(lock_);
        abandoned_ = ended_ = true;
        for (Chunk& chunk : ready_) spare_chunks_.push_back(std::move(chunk.frames));
        ready_.clear();
        changed_.notify_all();
    }

    // The gains' thread: settles the needs as they come, then the rest.
    void settle_all() {
        for (;;) {
            std::vector<double> needs;
            {
                std::unique_lock guard(lock_);
                changed_.wait(guard, [&] { return !pending_.empty() || ended_; });
                if (pending_.empty() || abandoned_) break;
                needs = std::move(pending_.front());
                pending_.pop_front();
                changed_.notify_all();
            }
            settle(needs);
            needs.clear();
            std::lock_guard guard(lock_);
            spare_needs_.push_back(std::move(needs));
        }
        finish();
        std::lock_guard guard(lock_);
        finished_ = true;
        changed_.notify_all();
    }

    // On the calling thread, with `guard` held: hands on the limited frames
    // made so far until `done`.
    template <class Done>
    void measure(std::unique_lock<std::mutex>& guard, Done&& done) {
        for (;;) {
            while (!ready_.empty()) {
                Chunk chunk = std::move(ready_.front());
                ready_.pop_front();
                guard.unlock();
                out_(chunk.first, chunk.frames, chunk.count);
                guard.lock();
                spare_chunks_.push_back(std::move(chunk.frames));
                changed_.notify_all();
            }
            if (done()) return;
            changed_.wait(guard);
        }
    }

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
        const std::size_t first = std::exchange(first_, first_ + held_);
        const std::size_t count = std::exchange(held_, 0);
        if (std::this_thread::get_id() == caller_) {
            out_(first, limited_, count);
            return;
        }
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return !spare_chunks_.empty() || abandoned_; });
        if (abandoned_) return;
        Channels frames = take_spare(spare_chunks_);
        guard.unlock();
        for (std::size_t c = 0; c < frames.size(); ++c)
            std::copy(limited_[c].begin(), limited_[c].begin() + static_cast<std::ptrdiff_t>(count), frames[c].begin());
        guard.lock();
        ready_.push_back({first, count, std::move(frames)});
        changed_.notify_all();
    }

    struct Chunk {
        std::size_t first = 0, count = 0;
        Channels frames;
    };

    const Channels& mix_;
    const double gain_;
    const double ceiling_;
    std::vector<float>* record_;
    const LimitedFn& out_;
    const CancelToken* cancel_;
    const std::size_t frames_;
    const std::thread::id caller_ = std::this_thread::get_id();
    dsp::LookaheadGain limiter_;
    Channels limited_;
    std::size_t first_ = 0, held_ = 0;
    // Between the two threads.
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::vector<double>> pending_; // needs not yet settled
    std::vector<std::vector<double>> spare_needs_;
    std::deque<Chunk> ready_; // limited frames not yet handed on
    std::vector<Channels> spare_chunks_;
    bool ended_ = false, finished_ = false, abandoned_ = false;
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
                                 double ceiling_db, const std::function<void(std::size_t frames)>& passed) {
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
    const std::size_t frames = mix.empty() ? 0 : mix.front().size();
    // A pass's frames told in its three steps' parts: the levels, the
    // limiting and the levels after.
    const auto told = [&](std::size_t part) {
        if (passed)
            passed(part);
    };
    for (;;) {
        for (std::size_t c = 0; c < mix.size(); ++c)
            for (std::size_t k = 0; k < mix[c].size(); ++k)
                out.mix[c][k] = static_cast<float>(gain * static_cast<double>(mix[c][k]));
        if (out.passes == 0) detect(out.mix, &levels);
        told(frames / 3);
        min_gain = dsp::limit_peaks_rec(out.mix, levels, &record, P::kRateHz, std::pow(10.0, working_db / 20.0),
                                        P::kLookaheadMs, P::kReleaseMs)
                       .min_gain;
        told(frames / 3);
        const Detected after = detect(out.mix, nullptr);
        told(frames - 2 * (frames / 3));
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
                                         bool measure_lufs, Channels* limited_mix, std::vector<float> room,
                                         const std::function<void(std::size_t frames)>& passed) {
    using P = LimiterParameters;
    const double ceiling = std::pow(10.0, aimed_db(ceiling_db) / 20.0);
    const std::size_t frames = mix.empty() ? 0 : mix.front().size();

    LimitSummary out;
    out.gains = std::move(room);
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
            if (passed)
                passed(count);
        };
        min_gain = Pass(mix, gain, std::pow(10.0, out.working_db / 20.0), &out.gains, measure, &cancel).run();
        if (cancel.is_cancelled()) return EngineError::cancelled();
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

void write_limited(Channels& mix, const LimitSummary& summary, const CancelToken* cancel) {
    // A frame is written only after every read of it: the levels run ahead
    // of the limited frames by the look-ahead.
    const LimitedFn write = [&](std::size_t first, const Channels& limited, std::size_t count) {
        for (std::size_t c = 0; c < mix.size(); ++c)
            std::copy(limited[c].begin(), limited[c].begin() + static_cast<std::ptrdiff_t>(count),
                      mix[c].begin() + static_cast<std::ptrdiff_t>(first));
    };
    Pass(mix, summary.gain, std::pow(10.0, summary.working_db / 20.0), nullptr, write, cancel).run();
}

} // namespace zuvo::master
