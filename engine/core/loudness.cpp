#include "core/loudness.h"

#include "core/parallel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

namespace zuvo::loudness {
namespace {

std::size_t frame_count(const Channels& channels) {
    return channels.empty() ? 0 : channels.front().size();
}

// Keeps a when b is NaN and takes b when a is NaN.
inline double max_ignoring_nan(double a, double b) {
    return (b > a || std::isnan(a)) ? b : a;
}

// The two K-weighting sections in transposed direct form II.
class KFilter {
public:
    double step(float sample) {
        const double x = sample;
        const double y1 = kB0 * x + s1_;
        s1_ = s2_ + kB1 * x - kA1 * y1;
        s2_ = kB2 * x - kA2 * y1;
        const double y2 = y1 + t1_;
        t1_ = t2_ - 2.0 * y1 - kC1 * y2;
        t2_ = y1 - kC2 * y2;
        return y2;
    }

private:
    static constexpr double kB0 = 1.53512485958697;
    static constexpr double kB1 = -2.69169618940638;
    static constexpr double kB2 = 1.19839281085285;
    static constexpr double kA1 = -1.69065929318241;
    static constexpr double kA2 = 0.73248077421585;
    static constexpr double kC1 = -1.99004745483398;
    static constexpr double kC2 = 0.99007225036621;
    double s1_ = 0.0, s2_ = 0.0, t1_ = 0.0, t2_ = 0.0;
};

double block_lufs(double mean_square) { return 10.0 * std::log10(mean_square) - 0.691; }

double bessel_i0(double x) {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 2; k <= 78; k += 2) {
        const double q = x / k;
        term = term * (q * q);
        sum += term;
    }
    return sum;
}

// Interpolation at 4x: a Kaiser-windowed sinc of Taps taps, Before of them
// before the frame, for each of the fractional positions 0.25, 0.5 and 0.75.
template <int Taps, int Before>
struct Interpolator {
    static constexpr int kTaps = Taps;
    static constexpr int kTapsBefore = Before;
    std::array<std::array<double, Taps>, 3> k{};

    Interpolator(double half_width, double beta) {
        const double i0_beta = bessel_i0(beta);
        const double phases[3] = {0.25, 0.5, 0.75};
        for (int p = 0; p < 3; ++p) {
            for (int i = 0; i < Taps; ++i) {
                const double t = phases[p] - (i - Before);
                const double pt = std::numbers::pi * t;
                const double sinc = std::abs(t) < 1e-12 ? 1.0 : std::sin(pt) / pt;
                const double u = t / half_width;
                const double window = std::abs(u) >= 1.0 ? 0.0 : bessel_i0(beta * std::sqrt(1.0 - u * u)) / i0_beta;
                k[p][i] = sinc * window;
            }
        }
    }
};

// The meter's: 24 taps (beta 9, +-12 samples).
struct Kernels : Interpolator<24, 11> {
    Kernels() : Interpolator(12.0, 9.0) {}
};
constexpr int kTaps = Kernels::kTaps;
constexpr int kTapsBefore = Kernels::kTapsBefore;

Kernels make_kernels() { return Kernels(); }

// The ceiling detector's: 48 taps (beta 8, +-24 samples), flat within
// 0.001 dB to 21 kHz where the meter's falls off from 19 kHz.
struct LongKernels : Interpolator<48, 23> {
    LongKernels() : Interpolator(24.0, 8.0) {}
};

constexpr std::size_t kPeakBlock = 2048;

// r_p[b] = sum over i of kernel_p[i] * in[b + i], summed in tap order. Eight
// frames are worked at once in registers, one per lane; every lane sums
// exactly as the scalar loop does, so the clones for wider vectors give the
// same values.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
using Lanes = double __attribute__((vector_size(64)));

template <int Taps>
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
void interpolate_block(const double* __restrict in, const std::array<std::array<double, Taps>, 3>& k,
                       double* __restrict p0, double* __restrict p1, double* __restrict p2, std::size_t count) {
    std::size_t b = 0;
    for (; b + 8 <= count; b += 8) {
        Lanes a = {}, c = {}, d = {};
        for (int i = 0; i < Taps; ++i) {
            // Loaded in place: a function returning Lanes would change the
            // calling convention between the clones.
            Lanes x;
            std::memcpy(&x, in + b + i, sizeof x);
            a += k[0][i] * x;
            c += k[1][i] * x;
            d += k[2][i] * x;
        }
        std::memcpy(p0 + b, &a, sizeof a);
        std::memcpy(p1 + b, &c, sizeof c);
        std::memcpy(p2 + b, &d, sizeof d);
    }
    for (; b < count; ++b) {
        double s0 = 0.0, s1 = 0.0, s2 = 0.0;
        for (int i = 0; i < Taps; ++i) {
            s0 += k[0][i] * in[b + i];
            s1 += k[1][i] * in[b + i];
            s2 += k[2][i] * in[b + i];
        }
        p0[b] = s0;
        p1[b] = s1;
        p2[b] = s2;
    }
}
#pragma GCC diagnostic pop

// q[b] for the `count` frames of a block from `in`, the block's samples
// from kTapsBefore frames before its first (count + kTaps - 1 of them).
template <typename K>
void span_peaks(const double* in, const K& k, std::size_t count, double* r0, double* r1, double* r2, double* q) {
    interpolate_block<K::kTaps>(in, k.k, r0, r1, r2, count);
    for (std::size_t b = 0; b < count; ++b) {
        double v = std::abs(in[b + K::kTapsBefore]);
        v = max_ignoring_nan(v, std::abs(r0[b]));
        v = max_ignoring_nan(v, std::abs(r1[b]));
        v = max_ignoring_nan(v, std::abs(r2[b]));
        q[b] = v;
    }
}

// Calls sink(first_frame, q, count) with the per-frame true peak of one
// channel, block by block over the frames [from, to) (`from` on a block's
// first frame); samples outside the signal count as zeros.
template <typename Sink>
void channel_true_peaks(const std::vector<float>& x, std::size_t n, const Kernels& k, std::size_t from, std::size_t to,
                        Sink&& sink) {
    const std::size_t len = std::min(x.size(), n);
    thread_local std::vector<double> buf, r0, r1, r2, q;
    buf.resize(kPeakBlock + kTaps - 1);
    for (auto* v : {&r0, &r1, &r2, &q}) v->resize(kPeakBlock);
    for (std::size_t a0 = from; a0 < to; a0 += kPeakBlock) {
        const std::size_t count = std::min(kPeakBlock, n - a0);
        const std::size_t span = count + kTaps - 1;
        const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(a0) - kTapsBefore;
        if (first >= 0 && static_cast<std::size_t>(first) + span <= len) {
            const float* src = x.data() + first;
            for (std::size_t j = 0; j < span; ++j) buf[j] = src[j];
        } else {
            for (std::size_t j = 0; j < span; ++j) {
                const std::ptrdiff_t at = first + static_cast<std::ptrdiff_t>(j);
                buf[j] = (at >= 0 && static_cast<std::size_t>(at) < len) ? static_cast<double>(x[at]) : 0.0;
            }
        }
        span_peaks(buf.data(), k, count, r0.data(), r1.data(), r2.data(), q.data());
        sink(a0, q.data(), count);
    }
}

// The frames of a signal cut into runs of whole blocks for parallel_for():
// each job's frames, and how many jobs.
constexpr std::size_t kJobFrames = 32 * kPeakBlock;
std::size_t peak_jobs(std::size_t frames) { return (frames + kJobFrames - 1) / kJobFrames; }

// Raises `peak` to the largest magnitude of channel[from, to) (NaN never
// wins): sample_peak() over the whole, the true peak's runs over theirs.
void raise_sample_peak(const std::vector<float>& channel, std::size_t from, std::size_t to, double& peak) {
    for (std::size_t k = from; k < std::min(to, channel.size()); ++k) {
        const double v = std::abs(static_cast<double>(channel[k]));
        if (v > peak) peak = v;
    }
}

// Hops filtered between two looks at the cancel (about a millisecond).
constexpr std::size_t kHopsPerLook = 64;

// The K-weighted running sum of squares of one channel at every hop:
// sums[m] after m hops, for the `used` frames that reach a block. Stops
// where `cancel` is found set; `filtered`, when given, is told of the
// frames as they are done, a look's worth at a time.
void hop_sums(const std::vector<float>& channel, std::size_t used, std::vector<double>& sums,
              const CancelToken* cancel, std::string_view stage,
              const std::function<void(std::size_t frames)>& filtered = {}) {
    KFilter filter;
    double running = 0.0;
    sums[0] = 0.0;
    const std::size_t len = std::min(channel.size(), used);
    for (std::size_t hop = 0; hop * kHopSamples < used; ++hop) {
        if (hop % kHopsPerLook == 0) {
            if (is_cancelled(cancel, stage)) return;
            if (filtered && hop > 0) filtered(kHopsPerLook * kHopSamples);
        }
        const std::size_t a = hop * kHopSamples;
        const std::size_t b = a + kHopSamples;
        for (std::size_t k = a; k < b; ++k) {
            const double y = filter.step(k < len ? channel[k] : 0.0f);
            running = running + y * y;
        }
        sums[hop + 1] = running;
    }
}

// The gated loudness of the blocks' mean squares z.
std::optional<double> gated_lufs(const std::vector<double>& z) {
    double abs_sum = 0.0;
    std::size_t abs_count = 0;
    for (double zj : z)
        if (zj > 0.0 && block_lufs(zj) > -70.0) {
            abs_sum += zj;
            ++abs_count;
        }
    if (abs_count == 0) return std::nullopt;

    const double gate = block_lufs(abs_sum / static_cast<double>(abs_count)) - 10.0;
    double rel_sum = 0.0;
    std::size_t rel_count = 0;
    for (double zj : z)
        if (zj > 0.0 && block_lufs(zj) > -70.0 && block_lufs(zj) > gate) {
            rel_sum += zj;
            ++rel_count;
        }
    if (rel_count == 0) return std::nullopt;
    return block_lufs(rel_sum / static_cast<double>(rel_count));
}

} // namespace

double sample_peak(const Channels& channels) {
    double peak = 0.0;
    for (const auto& channel : channels) raise_sample_peak(channel, 0, channel.size(), peak);
    return peak;
}

std::vector<double> k_weight(const std::vector<float>& channel) {
    std::vector<double> out(channel.size());
    KFilter filter;
    for (std::size_t k = 0; k < channel.size(); ++k) out[k] = filter.step(channel[k]);
    return out;
}

namespace {

// integrated_lufs in steps: the running sums of each channel (one job per
// channel), then the gated loudness from them.
struct HopSums {
    static constexpr std::size_t kHopsPerBlock = kBlockSamples / kHopSamples;
    std::size_t blocks = 0, used = 0;
    std::vector<std::vector<double>> sums; // none when the signal is too short

    explicit HopSums(const Channels& channels) {
        const std::size_t n = frame_count(channels);
        if (channels.empty() || n < kBlockSamples) return;
        // Blocks start on hop boundaries and span four hops, so the running
        // sum of squares is only needed there: P[m * hop] for m = 0 ..
        // blocks + 3.
        blocks = (n - kBlockSamples) / kHopSamples + 1;
        const std::size_t marks = blocks + kHopsPerBlock;
        used = (marks - 1) * kHopSamples;
        sums.assign(channels.size(), std::vector<double>(marks));
    }
    void run(const Channels& channels, std::size_t c, const CancelToken* cancel, std::string_view stage,
             const std::function<void(std::size_t frames)>& filtered = {}) {
        hop_sums(channels[c], used, sums[c], cancel, stage, filtered);
    }
    // The blocks add the channels up in their order.
    std::optional<double> lufs() const {
        if (sums.empty()) return std::nullopt;
        std::vector<double> z(blocks, 0.0);
        for (const auto& own : sums)
            for (std::size_t j = 0; j < blocks; ++j)
                z[j] += (own[j + kHopsPerBlock] - own[j]) / static_cast<double>(kBlockSamples);
        return gated_lufs(z);
    }
};

// true_peak in steps: the largest level of each run of blocks (one job per
// run), then the largest of those.
struct RunPeaks {
    std::size_t frames;
    Kernels kernels = make_kernels();
    std::vector<double> peaks;

    // Each run's sample peak too.
    std::vector<double> samples;

    explicit RunPeaks(const Channels& channels)
        : frames(frame_count(channels)), peaks(peak_jobs(frames), 0.0), samples(peaks.size(), 0.0) {}
    void run(const Channels& channels, std::size_t job) {
        const std::size_t from = job * kJobFrames;
        const std::size_t to = std::min(frames, from + kJobFrames);
        double& peak = peaks[job];
        double& sample = samples[job];
        for (const auto& channel : channels) {
            channel_true_peaks(channel, frames, kernels, from, to, [&](std::size_t, const double* q, std::size_t count) {
                for (std::size_t b = 0; b < count; ++b)
                    if (q[b] > peak) peak = q[b];
            });
            raise_sample_peak(channel, from, to, sample);
        }
    }
    static double largest(const std::vector<double>& of) {
        double out = 0.0;
        for (double p : of)
            if (p > out) out = p;
        return out;
    }
    double peak() const { return largest(peaks); }
    double sample_peak() const { return largest(samples); }
};

} // namespace

std::optional<double> integrated_lufs(const Channels& channels, const CancelToken* cancel) {
    // Each channel filters on its own thread.
    HopSums sums(channels);
    parallel_for(sums.sums.size(), [&](std::size_t c) { sums.run(channels, c, cancel, "loudness"); });
    if (cancel && cancel->is_cancelled()) return std::nullopt;
    return sums.lufs();
}

std::vector<double> true_peak_per_sample(const Channels& channels) {
    const std::size_t n = frame_count(channels);
    std::vector<double> out(n, 0.0);
    const Kernels kernels = make_kernels();
    parallel_for(peak_jobs(n), [&](std::size_t job) {
        const std::size_t from = job * kJobFrames;
        const std::size_t to = std::min(n, from + kJobFrames);
        for (const auto& channel : channels)
            channel_true_peaks(channel, n, kernels, from, to, [&](std::size_t a0, const double* q, std::size_t count) {
                double* dst = out.data() + a0;
                for (std::size_t b = 0; b < count; ++b)
                    if (q[b] > dst[b]) dst[b] = q[b];
            });
    });
    return out;
}

double true_peak(const Channels& channels) {
    // Same value as the maximum of true_peak_per_sample, without its list.
    RunPeaks peaks(channels);
    parallel_for(peaks.peaks.size(), [&](std::size_t job) { peaks.run(channels, job); });
    return peaks.peak();
}

// Blocks are gathered and worked out a batch at a time, on every thread;
// the sink then receives them in order, as it would have one by one.
constexpr std::size_t kBatchBlocks = 64;

struct TruePeakStream::State {
    Sink sink;
    Kernels kernels = make_kernels();
    std::optional<LongKernels> long_kernels; // the ceiling detector's
    std::size_t before = kTapsBefore;        // frames held before a block's first
    std::size_t keep = 0;                    // frames a block reads past its end and before its start
    std::size_t first = 0;                   // the next block's first frame
    std::size_t held = 0;                    // frames held, from `before` before `first`
    std::size_t pushed = 0;
    double meter_peak = 0.0;
    std::vector<std::vector<double>> spans; // per channel: kBatchBlocks blocks and `keep` frames
    std::vector<double> peaks;              // of a batch
    std::vector<double> meters;             // the meter's largest value in each block of a batch

    // The levels of block j of the batch (`count` frames) and its meter's
    // largest value.
    void block(std::size_t j, std::size_t count) {
        thread_local std::vector<double> r0, r1, r2, q;
        for (auto* v : {&r0, &r1, &r2, &q}) v->resize(kPeakBlock);
        double* out = peaks.data() + j * kPeakBlock;
        double meter = 0.0;
        std::fill(out, out + count, 0.0);
        for (const auto& span_data : spans) {
            const double* start = span_data.data() + j * kPeakBlock;
            span_peaks(start + (before - kTapsBefore), kernels, count, r0.data(), r1.data(), r2.data(), q.data());
            for (std::size_t b = 0; b < count; ++b) {
                if (q[b] > meter) meter = q[b];
                if (q[b] > out[b]) out[b] = q[b];
            }
            if (!long_kernels) continue;
            span_peaks(start, *long_kernels, count, r0.data(), r1.data(), r2.data(), q.data());
            for (std::size_t b = 0; b < count; ++b)
                if (q[b] > out[b]) out[b] = q[b];
        }
        meters[j] = meter;
    }

    // The batch's first `blocks` blocks, the last one `last` frames long,
    // their spans filled.
    void emit(std::size_t blocks, std::size_t last) {
        parallel_for(blocks, [&](std::size_t j) { block(j, j + 1 == blocks ? last : kPeakBlock); });
        for (std::size_t j = 0; j < blocks; ++j) {
            if (meters[j] > meter_peak) meter_peak = meters[j];
            sink(first + j * kPeakBlock, peaks.data() + j * kPeakBlock, j + 1 == blocks ? last : kPeakBlock);
        }
        const auto done = static_cast<std::ptrdiff_t>(blocks * kPeakBlock);
        for (auto& span_data : spans)
            std::copy(span_data.begin() + done, span_data.begin() + done + static_cast<std::ptrdiff_t>(keep),
                      span_data.begin());
        held = keep;
        first += blocks * kPeakBlock;
    }
};

TruePeakStream::TruePeakStream(std::size_t channels, Sink sink, PeakDetector detector)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.sink = std::move(sink);
    std::size_t taps = kTaps;
    if (detector == PeakDetector::Ceiling) {
        s.long_kernels.emplace();
        s.before = LongKernels::kTapsBefore;
        taps = LongKernels::kTaps;
    }
    s.keep = taps - 1;
    s.spans.assign(channels, std::vector<double>(kBatchBlocks * kPeakBlock + s.keep, 0.0));
    s.peaks.resize(kBatchBlocks * kPeakBlock);
    s.meters.resize(kBatchBlocks);
    s.held = s.before; // zeros before the signal
}

TruePeakStream::~TruePeakStream() = default;

void TruePeakStream::push(const float* const* channels, std::size_t count) {
    State& s = *state_;
    const std::size_t span = kBatchBlocks * kPeakBlock + s.keep;
    s.pushed += count;
    for (std::size_t done = 0; done < count;) {
        const std::size_t take = std::min(span - s.held, count - done);
        for (std::size_t c = 0; c < s.spans.size(); ++c) {
            double* to = s.spans[c].data() + s.held;
            const float* from = channels[c] + done;
            for (std::size_t j = 0; j < take; ++j) to[j] = from[j];
        }
        s.held += take;
        done += take;
        if (s.held == span) s.emit(kBatchBlocks, kPeakBlock);
    }
}

double TruePeakStream::meter_peak() const { return state_->meter_peak; }

void TruePeakStream::finish() {
    State& s = *state_;
    while (s.first < s.pushed) {
        for (auto& span : s.spans) std::fill(span.begin() + static_cast<std::ptrdiff_t>(s.held), span.end(), 0.0);
        const std::size_t rest = s.pushed - s.first;
        const std::size_t blocks = std::min((rest + kPeakBlock - 1) / kPeakBlock, kBatchBlocks);
        s.emit(blocks, std::min(rest - (blocks - 1) * kPeakBlock, kPeakBlock));
    }
}

struct LoudnessStream::State {
    std::size_t frames = 0;
    std::size_t blocks = 0;
    std::size_t used = 0; // frames that reach a block
    std::size_t at = 0;   // frames pushed
    std::vector<KFilter> filters;
    std::vector<double> running;
    std::vector<std::vector<double>> sums; // per channel, at every hop
};

LoudnessStream::LoudnessStream(std::size_t channels, std::size_t frames) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.frames = frames;
    if (channels == 0 || frames < kBlockSamples) return;
    constexpr std::size_t kHopsPerBlock = kBlockSamples / kHopSamples;
    s.blocks = (frames - kBlockSamples) / kHopSamples + 1;
    const std::size_t marks = s.blocks + kHopsPerBlock;
    s.used = (marks - 1) * kHopSamples;
    s.filters.resize(channels);
    s.running.assign(channels, 0.0);
    s.sums.assign(channels, std::vector<double>(marks, 0.0));
}

LoudnessStream::~LoudnessStream() = default;

void LoudnessStream::push(const float* const* channels, std::size_t count) {
    State& s = *state_;
    const std::size_t start = s.at;
    s.at += count;
    if (start >= s.used) return;
    const std::size_t end = std::min(s.at, s.used);
    // Each channel filters on its own thread.
    parallel_for(s.filters.size(), [&](std::size_t c) {
        KFilter& filter = s.filters[c];
        double running = s.running[c];
        double* sums = s.sums[c].data();
        const float* x = channels[c];
        for (std::size_t k = start; k < end; ++k) {
            const double y = filter.step(x[k - start]);
            running = running + y * y;
            if ((k + 1) % kHopSamples == 0) sums[(k + 1) / kHopSamples] = running;
        }
        s.running[c] = running;
    });
}

std::optional<double> LoudnessStream::integrated() const {
    const State& s = *state_;
    if (s.blocks == 0) return std::nullopt;
    constexpr std::size_t kHopsPerBlock = kBlockSamples / kHopSamples;
    std::vector<double> z(s.blocks, 0.0);
    for (const auto& sums : s.sums)
        for (std::size_t j = 0; j < s.blocks; ++j)
            z[j] += (sums[j + kHopsPerBlock] - sums[j]) / static_cast<double>(kBlockSamples);
    return gated_lufs(z);
}

std::optional<double> peak_db(double linear) {
    if (linear > 0.0) return 20.0 * std::log10(linear);
    return std::nullopt;
}

Levels measure_levels(const Channels& channels, const std::function<void(double frames)>& measured,
                      const CancelToken* cancel) {
    // The loudness's channels and the true peak's runs as one set of jobs,
    // the long channel filters first. Each frame measured is told as the
    // filters' share of its time, spread over the channels, and the peaks'.
    constexpr double kFiltersShare = 0.25;
    HopSums sums(channels);
    RunPeaks peaks(channels);
    const std::size_t filters = sums.sums.size();
    const double frames = static_cast<double>(peaks.frames);
    const double per_filter = filters > 0 ? kFiltersShare / static_cast<double>(filters) : 0.0;
    const double peaks_share = filters > 0 ? 1.0 - kFiltersShare : 1.0;
    parallel_for(filters + peaks.peaks.size(), [&](std::size_t job) {
        if (job < filters) {
            double told = 0.0;
            const auto filtered = [&](std::size_t n) {
                told += static_cast<double>(n);
                if (measured) measured(static_cast<double>(n) * per_filter);
            };
            sums.run(channels, job, cancel, "measure", filtered);
            if (measured && told < frames && !(cancel && cancel->is_cancelled())) measured((frames - told) * per_filter);
            return;
        }
        if (is_cancelled(cancel, "measure")) return;
        peaks.run(channels, job - filters);
        if (measured) {
            const std::size_t from = std::min(peaks.frames, (job - filters) * kJobFrames);
            measured(static_cast<double>(std::min(peaks.frames - from, kJobFrames)) * peaks_share);
        }
    });
    Levels levels;
    if (cancel && cancel->is_cancelled()) return levels;
    levels.integrated_lufs = sums.lufs();
    levels.true_peak_dbtp = peak_db(peaks.peak());
    levels.sample_peak_dbfs = peak_db(peaks.sample_peak());
    return levels;
}

} // namespace zuvo::loudness
