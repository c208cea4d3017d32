#include "core/dsp.h"

#include "core/saturate.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace zuvo::dsp {
namespace {

// Indices with their needs, newest at the back; a ring buffer whose size
// never exceeds the look-ahead plus one.
class MinQueue {
public:
    explicit MinQueue(std::size_t capacity)
        : slots_(std::bit_ceil(capacity + 1)), mask_(slots_.size() - 1) {}

    bool empty() const { return head_ == tail_; }
    const std::pair<std::size_t, double>& front() const { return slots_[head_ & mask_]; }
    const std::pair<std::size_t, double>& back() const { return slots_[(tail_ - 1) & mask_]; }
    void pop_front() { ++head_; }
    void pop_back() { --tail_; }
    void push_back(std::size_t index, double need) { slots_[tail_++ & mask_] = {index, need}; }

private:
    std::vector<std::pair<std::size_t, double>> slots_;
    std::size_t mask_;
    std::size_t head_ = 0, tail_ = 0;
};

} // namespace

std::size_t lookahead_samples(double rate_hz, double lookahead_ms) {
    const double rounded = std::round(rate_hz * (lookahead_ms * 0.001));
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
    const std::size_t L = lookahead_samples(rate_hz, lookahead_ms);
    if (n == 0) return {L, 1.0};

    auto need = [&](std::size_t k) {
        const double level = k < levels.size() ? levels[k] : 0.0;
        return level > ceiling_linear ? ceiling_linear / level : 1.0;
    };

    // Forward minimum of the needs over [k, k + L), computed from the end.
    // It is stored one place to the right so that the same array turns into
    // the running sums C[0] = 0, C[k + 1] = C[k] + r[k].
    std::vector<double> sums(n + 1);
    MinQueue queue(L);
    for (std::size_t k = n; k-- > 0;) {
        const double nk = need(k);
        while (!queue.empty() && queue.back().second >= nk) queue.pop_back();
        queue.push_back(k, nk);
        while (queue.front().first >= k + L) queue.pop_front();
        sums[k + 1] = queue.front().second;
    }
    const double r0 = sums[1];
    sums[0] = 0.0;
    for (std::size_t k = 0; k < n; ++k) sums[k + 1] = sums[k] + sums[k + 1];

    const double release = std::max(release_ms, 0.1);
    const double alpha = std::exp(-1.0 / (rate_hz * release * 0.001));
    const double step = 1.0 - alpha;
    const double length = static_cast<double>(L);
    double g = 1.0;
    double min_gain = 1.0;
    for (std::size_t k = 0; k < n; ++k) {
        // Mean of r over the L positions ending at k, r[0] standing in for
        // positions before the start.
        const std::size_t lo = k + 1 >= L ? k + 1 - L : 0;
        const double before_start = k + 1 >= L ? 0.0 : static_cast<double>(L - (k + 1));
        const double avg = (sums[k + 1] - sums[lo] + r0 * before_start) / length;
        const double recovered = g + step * (1.0 - g);
        g = avg < recovered ? avg : recovered;
        if (gains_record) gains_record->push_back(static_cast<float>(g));
        for (auto& channel : channels)
            if (k < channel.size()) channel[k] = static_cast<float>(g * static_cast<double>(channel[k]));
        if (g < min_gain) min_gain = g;
    }
    return {L, min_gain};
}

} // namespace zuvo::dsp
