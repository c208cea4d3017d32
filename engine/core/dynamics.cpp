/*
 * Evens out loud passages with a compressor and holds peaks under a ceiling, each with one gain
 * shared by all channels so that the balance between them stays. The compressor follows a smoothed
 * level sample by sample and keeps its state in the object, so a signal can be run block by block.
 * Peak limiting comes for a whole signal and as a stream; both feed the peak across channels to
 * LookaheadGain. The stream holds frames back until their gain settles, so finish() is needed for
 * the last ones.
 */
#include "core/dynamics.h"

#include "core/dsp.h"

#include <algorithm>
#include <cmath>

namespace zuvo::dsp {

namespace {

// One-pole coefficient of a time constant in milliseconds.
double pole(double time_ms, double rate_hz) { return std::exp(-1.0 / (time_ms * 0.001 * rate_hz)); }

} // namespace

double compressor_output_db(double level_db, double threshold_db, double ratio, double knee_db) {
    const double d = level_db - threshold_db;
    if (2.0 * d < -knee_db)
        return level_db;
    // The quadratic meets both straight parts at the knee's edges. With threshold -20, ratio 4 and
    // knee 6, an input of -20 gives -20.5625, and at -17 both formulas give -19.25.
    if (knee_db > 0.0 && 2.0 * std::abs(d) <= knee_db) {
        const double x = d + knee_db / 2.0;
        return level_db + (1.0 / ratio - 1.0) * x * x / (2.0 * knee_db);
    }
    return threshold_db + d / ratio;
}

Compressor::Compressor(const CompressorSpec& spec, double rate_hz, std::size_t channels)
    : threshold_(spec.threshold_db),
      // std::max returns its first argument for NaN, so NaN settings fall back.
      ratio_(std::max(1.0, static_cast<double>(spec.ratio))), knee_(std::max(0.0, static_cast<double>(spec.knee_db))),
      a_detect_(pole(CompressorParameters::kDetectorMs, rate_hz)),
      a_attack_(pole(std::max(CompressorParameters::kMinTimeMs, static_cast<double>(spec.attack_ms)), rate_hz)),
      a_release_(pole(std::max(CompressorParameters::kMinTimeMs, static_cast<double>(spec.release_ms)), rate_hz)),
      count_(static_cast<double>(channels)), channels_(channels) {}

void Compressor::run(float* const* channels, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        double sum = 0.0;
        for (std::size_t c = 0; c < channels_; ++c) {
            const double x = channels[c][i];
            sum += x * x;
        }
        level_ = a_detect_ * level_ + (1.0 - a_detect_) * (sum / count_);
        // The floor keeps the logarithm finite in silence, which reads as -120 dB.
        const double level_db = 10.0 * std::log10(level_ + CompressorParameters::kLevelFloor);
        const double target = compressor_output_db(level_db, threshold_, ratio_, knee_) - level_db;
        // Gains are negative dB: going from -2 towards -6 uses the attack, going back towards 0
        // the release.
        const double a = target < gain_db_ ? a_attack_ : a_release_;
        gain_db_ = gain_db_ * a + target * (1.0 - a);
        most_ = std::max(most_, -gain_db_);
        const float factor = static_cast<float>(std::pow(10.0, gain_db_ / 20.0));
        for (std::size_t c = 0; c < channels_; ++c) channels[c][i] *= factor;
    }
}

double compress_gr(std::vector<std::vector<float>>& channels, const CompressorSpec& spec, double rate_hz) {
    const std::size_t n = channels.empty() ? 0 : channels.front().size();
    // Also covers an empty channel list, for which the mean over channels would divide by zero.
    if (n == 0)
        return 0.0;
    Compressor compressor(spec, rate_hz, channels.size());
    std::vector<float*> pointers;
    for (auto& channel : channels) pointers.push_back(channel.data());
    compressor.run(pointers.data(), n);
    return compressor.max_reduction_db();
}

LimitGr limit_gr(std::vector<std::vector<float>>& channels, double rate_hz, double ceiling_db, double lookahead_ms,
                 double release_ms) {
    const std::size_t n = channels.empty() ? 0 : channels.front().size();
    std::vector<double> peaks(n, 0.0);
    // Each channel must hold at least as many frames as the first, whose length sets n.
    for (const auto& channel : channels)
        for (std::size_t i = 0; i < n; ++i)
            peaks[i] = std::max(peaks[i], static_cast<double>(std::abs(channel[i])));
    const double ceiling = std::pow(10.0, ceiling_db / 20.0);
    const PeakLimitResult core = limit_peaks_rec(channels, peaks, nullptr, rate_hz, ceiling, lookahead_ms, release_ms);
    // The floor of 1e-9 caps the figure at 180 dB; a smallest gain of 0.5 reads as about 6.02.
    return {core.lookahead_samples, -20.0 * std::log10(std::max(core.min_gain, 1e-9))};
}

} // namespace zuvo::dsp

namespace zuvo::dsp {

PeakControl::PeakControl(std::size_t channels, double rate_hz, double ceiling_db, double lookahead_ms,
                         double release_ms, Sink sink)
    : channels_(channels), ceiling_(std::pow(10.0, ceiling_db / 20.0)), gain_(rate_hz, lookahead_ms, release_ms),
      sink_(std::move(sink)), held_(channels, std::vector<float>(gain_.span())),
      out_(channels, std::vector<float>(kOutFrames)), out_pointers_(channels) {
    // The buffers in out_ must not be resized after this, as flush() hands these same pointers to
    // the sink.
    for (std::size_t c = 0; c < channels; ++c) out_pointers_[c] = out_[c].data();
}

void PeakControl::push(const float* const* channels, std::size_t count) {
    const std::size_t span = gain_.span();
    for (std::size_t i = 0; i < count; ++i) {
        double level = 0.0;
        for (std::size_t c = 0; c < channels_; ++c) {
            const float x = channels[c][i];
            // Stored before need(), which for a span of 1 settles this very frame. The slot's
            // former frame, span frames older, had its gain settled by the previous need().
            held_[c][pushed_ % span] = x;
            level = std::max(level, static_cast<double>(std::abs(x)));
        }
        ++pushed_;
        gain_.need(level > ceiling_ ? ceiling_ / level : 1.0, [this](std::size_t j, double g) { limited(j, g); });
    }
}

void PeakControl::finish() {
    gain_.finish([this](std::size_t j, double g) { limited(j, g); });
    flush();
}

void PeakControl::limited(std::size_t j, double g) {
    const std::size_t span = gain_.span();
    for (std::size_t c = 0; c < channels_; ++c)
        out_[c][ready_] = static_cast<float>(g * static_cast<double>(held_[c][j % span]));
    // Blocks reuse the same buffers, so the sink must use or copy the samples before it returns.
    if (++ready_ == kOutFrames) flush();
}

void PeakControl::flush() {
    if (ready_ == 0) return;
    sink_(out_pointers_.data(), ready_);
    ready_ = 0;
}

LimitGr PeakControl::result() const { return {gain_.span(), -20.0 * std::log10(std::max(gain_.min_gain(), 1e-9))}; }

} // namespace zuvo::dsp
