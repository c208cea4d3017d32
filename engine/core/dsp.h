#pragma once
// The look-ahead peak limiter shared by the master bus's true-peak limiting
// and the clean-up chain's peak control. It delays nothing: the look-ahead
// lies in the gain computation, so the output stays sample-aligned.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <utility>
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

// The gain of the look-ahead limiters, one frame at a time, holding only the
// look-ahead. Each frame's need (the gain that brings it to the ceiling, 1
// when it is under) goes in, in order; frame j's gain is known once the need
// of frame j + span - 1 is: the forward minimum of the needs over the
// look-ahead, averaged over the look-ahead ending at j (the first need
// standing in for frames before the start), and at most a one-pole release
// above the previous gain.
class LookaheadGain {
public:
    LookaheadGain(double rate_hz, double lookahead_ms, double release_ms)
        : span_(lookahead_samples(rate_hz, lookahead_ms)),
          step_(1.0 - std::exp(-1.0 / (rate_hz * std::max(release_ms, 0.1) * 0.001))),
          queue_(std::bit_ceil(span_ + 2)), sums_(std::bit_ceil(span_ + 1), 0.0) {}

    std::size_t span() const { return span_; }
    // The smallest gain so far; 1 before any.
    double min_gain() const { return min_gain_; }

    // The next frame's need; calls settled(j, gain) when it settles frame j.
    template <class Settled>
    void need(double value, Settled&& settled) {
        const std::size_t k = needs_++;
        while (size_ > 0 && back().second >= value) --size_;
        queue_[(head_ + size_) & (queue_.size() - 1)] = {k, value};
        ++size_;
        if (k + 1 >= span_) settle(settled);
    }

    // Settles the frames left, whose look-ahead reaches past the end.
    template <class Settled>
    void finish(Settled&& settled) {
        while (gains_ < needs_) settle(settled);
    }

private:
    using Entry = std::pair<std::size_t, double>;
    Entry& back() { return queue_[(head_ + size_ - 1) & (queue_.size() - 1)]; }

    template <class Settled>
    void settle(Settled&& settled) {
        const std::size_t j = gains_++;
        while (queue_[head_].first < j) {
            head_ = (head_ + 1) & (queue_.size() - 1);
            --size_;
        }
        const double r = queue_[head_].second;
        const std::size_t mask = sums_.size() - 1;
        if (j == 0) r0_ = r;
        const double sum = sums_[j & mask] + r;
        sums_[(j + 1) & mask] = sum;
        const std::size_t lo = j + 1 >= span_ ? j + 1 - span_ : 0;
        const double before_start = j + 1 >= span_ ? 0.0 : static_cast<double>(span_ - (j + 1));
        const double avg = (sum - sums_[lo & mask] + r0_ * before_start) / static_cast<double>(span_);
        const double recovered = g_ + step_ * (1.0 - g_);
        g_ = avg < recovered ? avg : recovered;
        if (g_ < min_gain_) min_gain_ = g_;
        settled(j, g_);
    }

    std::size_t span_;
    double step_;
    std::vector<Entry> queue_; // ring: frames and needs, rising from the front
    std::size_t head_ = 0, size_ = 0;
    std::vector<double> sums_; // running sums of the minima, C[j] at j's slot
    std::size_t needs_ = 0, gains_ = 0;
    double r0_ = 1.0, g_ = 1.0, min_gain_ = 1.0;
};

} // namespace zuvo::dsp
