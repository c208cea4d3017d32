/*
 * Marks where speech is present in dialogue channels, sample by sample, and turns such a mask into
 * a ducking curve. Detection averages the channels, high-passes the result, measures overlapping
 * frame energies, takes thresholds from their percentiles and marks the runs of loud frames that
 * last long enough. The envelope needs just the mask and its timings, so it can run later and
 * apart from detection. Both stop early once the cancel is set, and the caller then has to discard
 * what they return.
 */
#include "core/speech.h"

#include "core/saturate.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/filters.h"

namespace zuvo::master {
namespace {

using P = SpeechParameters;

// Half frames filtered between two looks at the cancel (about a
// millisecond), and samples of the envelope.
constexpr std::size_t kHalvesPerLook = 256;
constexpr std::size_t kSamplesPerLook = std::size_t{1} << 17;

// Energies in dB of the 20 ms frames every 10 ms of the filtered mono sum.
// Works half a frame at a time, so the filtered signal is never held whole;
// each frame still sums its 960 squares in sample order. Stops where
// `cancel` is found set.
std::vector<double> frame_energies_db(const std::vector<std::vector<float>>& channels, std::size_t n,
                                      const CancelToken* cancel) {
    // Needs n of at least one frame, or the unsigned subtraction wraps; detect_speech refuses less
    // than kMinSamples first. With n = 1920 this is (1920 - 960) / 480 + 1 = 3.
    const std::size_t frames = (n - P::kFrameSamples) / P::kHopSamples + 1;
    const float count = static_cast<float>(channels.size());
    // Second-order Butterworth high-pass at 120 Hz.
    filters::BiquadState filter(filters::highpass(120.0, 48000.0));
    std::vector<float> prev(P::kHopSamples), cur(P::kHopSamples);
    std::vector<double> energies;
    energies.reserve(frames);
    // Frame i is made of halves i and i + 1, so the first half yields no energy and frames + 1
    // halves are read.
    for (std::size_t half = 0; energies.size() < frames; ++half) {
        if (half % kHalvesPerLook == 0 && is_cancelled(cancel, "speech")) return energies;
        const std::size_t base = half * P::kHopSamples;
        for (std::size_t k = 0; k < P::kHopSamples; ++k) {
            float sum = 0.0f;
            for (const auto& ch : channels) sum += ch[base + k];
            cur[k] = filter.step(sum / count);
        }
        if (half > 0) {
            double squares = 0.0;
            for (float x : prev) squares += static_cast<double>(x) * static_cast<double>(x);
            for (float x : cur) squares += static_cast<double>(x) * static_cast<double>(x);
            // The 1e-12 keeps the logarithm finite: digital silence reads as -120 dB.
            energies.push_back(10.0 * std::log10(squares / static_cast<double>(P::kFrameSamples) + 1e-12));
        }
        std::swap(prev, cur);
    }
    return energies;
}

std::size_t samples_of_ms(float ms) {
    const double t = std::max(static_cast<double>(ms), 0.0);
    return saturate_cast<std::size_t>(std::round(t * 0.001 * 48000.0));
}

} // namespace

double percentile(std::vector<double> values, double p) {
    std::stable_sort(values.begin(), values.end());
    // The nearest rank, without interpolation: 3 values and p = 0.95 give round(1.9) = 2, the
    // largest.
    const double at = std::round(p * static_cast<double>(values.size() - 1));
    return values[static_cast<std::size_t>(at)];
}

std::optional<SpeechActivity> detect_speech(const std::vector<std::vector<float>>& channels,
                                            const CancelToken* cancel) {
    const std::size_t n = channels.empty() ? 0 : channels.front().size();
    if (channels.empty() || n < P::kMinSamples) return std::nullopt;
    for (const auto& ch : channels)
        if (ch.size() < n) return std::nullopt;

    const std::vector<double> e = frame_energies_db(channels, n, cancel);
    // Tested before the percentiles, because a cancelled measurement may have returned no energies
    // at all.
    if (cancel && cancel->is_cancelled()) return std::nullopt;
    const double p10 = percentile(e, 0.1);
    const double p95 = percentile(e, 0.95);
    if (p95 < P::kSilentP95Db || p95 - p10 < P::kMinDynamicsDb) return std::nullopt;

    // The highest bound wins. With p10 = -50 and p95 = -15 the bounds are -41, -45 and -60, so a
    // frame turns on above -41 dB and stays on above -44.
    const double on = std::max({p10 + P::kOnAboveP10Db, p95 - P::kOnBelowP95Db, P::kFloorDb});
    const double off = on - P::kHysteresisDb;
    std::vector<std::uint8_t> active(e.size(), 0);
    for (std::size_t i = 0; i < e.size(); ++i) {
        const bool was_active = i > 0 && active[i - 1];
        active[i] = e[i] > (was_active ? off : on);
    }

    SpeechActivity speech;
    speech.mask.assign(n, 0);
    std::size_t marked = 0;
    for (std::size_t k = 0; k < active.size();) {
        if (!active[k]) {
            ++k;
            continue;
        }
        std::size_t m = k;
        while (m < active.size() && active[m]) ++m;
        if (m - k >= P::kMinRunFrames) {
            ++speech.segments;
            // The marks start a quarter frame into the first frame and end a quarter frame after
            // the last: k = 2, m = 7 marks 1200 to 4080, where the frames cover 960 to 3840.
            const std::size_t from = P::kHopSamples * k + P::kHopSamples / 2;
            const std::size_t to = std::min(P::kHopSamples * m + P::kHopSamples + P::kHopSamples / 2, n);
            for (std::size_t j = from; j < to; ++j) marked += speech.mask[j] == 0;
            std::fill(speech.mask.begin() + from, speech.mask.begin() + to, std::uint8_t{1});
        }
        k = m;
    }
    if (speech.segments == 0) return std::nullopt;
    speech.ratio = static_cast<double>(marked) / static_cast<double>(n);
    return speech;
}

std::vector<float> duck_envelope(const std::vector<std::uint8_t>& mask, const DuckSpec& duck,
                                 const CancelToken* cancel) {
    const std::size_t n = mask.size();
    // At least one sample, as the ramps divide by it; a hold may be 0.
    const std::size_t A = std::max<std::size_t>(samples_of_ms(duck.attack_ms), 1);
    const std::size_t H = samples_of_ms(duck.hold_ms);
    const std::size_t R = std::max<std::size_t>(samples_of_ms(duck.release_ms), 1);
    const float pi = std::numbers::pi_v<float>;

    std::vector<float> amount(n, 0.0f);
    for (std::size_t s = 0, look = 0; s < n;) {
        if (s >= look) {
            if (is_cancelled(cancel, "ducking")) return amount;
            look = s + kSamplesPerLook;
        }
        if (!mask[s]) {
            ++s;
            continue;
        }
        std::size_t e = s;
        while (e < n && mask[e]) ++e;

        // For A = 4 the weights before smoothing are 0, 0.25, 0.5 and 0.75, and the run itself
        // starts at 1. Near the start of the mask the ramp loses its beginning.
        for (std::size_t j = s >= A ? s - A : 0; j < s; ++j) {
            const float w = static_cast<float>(j + A - s) / static_cast<float>(A);
            amount[j] = std::max(amount[j], w * w * (3.0f - 2.0f * w));
        }
        // Compared this way round, a saturated hold cannot overflow e + H.
        const std::size_t r0 = H < n - e ? e + H : n; // the hold may outlast the bus
        std::fill(amount.begin() + s, amount.begin() + r0, 1.0f);
        for (std::size_t k = 0; k + 1 < R && r0 + k < n; ++k) {
            const float v = 0.5f * (1.0f + std::cos(pi * static_cast<float>(k + 1) / static_cast<float>(R)));
            amount[r0 + k] = std::max(amount[r0 + k], v);
        }
        // Resumes after the run, not after its hold, so that a run starting within the hold is
        // still seen.
        s = e;
    }
    return amount;
}

} // namespace zuvo::master
