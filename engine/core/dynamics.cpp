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
    if (knee_db > 0.0 && 2.0 * std::abs(d) <= knee_db) {
        const double x = d + knee_db / 2.0;
        return level_db + (1.0 / ratio - 1.0) * x * x / (2.0 * knee_db);
    }
    return threshold_db + d / ratio;
}

double compress_gr(std::vector<std::vector<float>>& channels, const CompressorSpec& spec, double rate_hz) {
    const std::size_t n = channels.empty() ? 0 : channels.front().size();
    if (n == 0)
        return 0.0;
    const double threshold = spec.threshold_db;
    // std::max returns its first argument for NaN, so NaN settings fall back.
    const double ratio = std::max(1.0, static_cast<double>(spec.ratio));
    const double knee = std::max(0.0, static_cast<double>(spec.knee_db));
    const double a_detect = pole(CompressorParameters::kDetectorMs, rate_hz);
    const double a_attack = pole(std::max(CompressorParameters::kMinTimeMs, static_cast<double>(spec.attack_ms)), rate_hz);
    const double a_release =
        pole(std::max(CompressorParameters::kMinTimeMs, static_cast<double>(spec.release_ms)), rate_hz);
    const double count = static_cast<double>(channels.size());

    double level = 0.0, gain_db = 0.0, most = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        double sum = 0.0;
        for (const auto& channel : channels) {
            const double x = channel[i];
            sum += x * x;
        }
        level = a_detect * level + (1.0 - a_detect) * (sum / count);
        const double level_db = 10.0 * std::log10(level + CompressorParameters::kLevelFloor);
        const double target = compressor_output_db(level_db, threshold, ratio, knee) - level_db;
        const double a = target < gain_db ? a_attack : a_release;
        gain_db = gain_db * a + target * (1.0 - a);
        most = std::max(most, -gain_db);
        const float factor = static_cast<float>(std::pow(10.0, gain_db / 20.0));
        for (auto& channel : channels)
            channel[i] *= factor;
    }
    return most;
}

LimitGr limit_gr(std::vector<std::vector<float>>& channels, double rate_hz, double ceiling_db, double lookahead_ms,
                 double release_ms) {
    const std::size_t n = channels.empty() ? 0 : channels.front().size();
    std::vector<double> peaks(n, 0.0);
    for (const auto& channel : channels)
        for (std::size_t i = 0; i < n; ++i)
            peaks[i] = std::max(peaks[i], static_cast<double>(std::abs(channel[i])));
    const double ceiling = std::pow(10.0, ceiling_db / 20.0);
    const PeakLimitResult core = limit_peaks_rec(channels, peaks, nullptr, rate_hz, ceiling, lookahead_ms, release_ms);
    return {core.lookahead_samples, -20.0 * std::log10(std::max(core.min_gain, 1e-9))};
}

} // namespace zuvo::dsp
