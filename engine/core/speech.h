#pragma once
// Speech detection on the dialogue bus and the ducking amount it drives.
// The detector is an energy detector whose thresholds come from the
// material's own level distribution; it refuses material that hardly varies
// (silence, room tone, steady noise) instead of ducking under it.

#include "core/cancel.h"
#include "core/contract.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace zuvo::master {

struct SpeechActivity {
    std::vector<std::uint8_t> mask; // one byte per sample, 1 where speech is taken to be present
    std::uint64_t segments = 0;     // speech runs
    double ratio = 0.0;             // set mask bytes / samples
};

struct SpeechParameters {
    static constexpr std::size_t kMinSamples = 1920;   // 40 ms
    static constexpr std::size_t kFrameSamples = 960;  // 20 ms
    static constexpr std::size_t kHopSamples = 480;    // 10 ms
    static constexpr double kSilentP95Db = -60.0;
    static constexpr double kMinDynamicsDb = 12.0;
    static constexpr double kOnAboveP10Db = 9.0;
    static constexpr double kOnBelowP95Db = 30.0;
    static constexpr double kFloorDb = -60.0;
    static constexpr double kHysteresisDb = 3.0;
    static constexpr std::size_t kMinRunFrames = 5;
};

// Absent when there is no speech: under 40 ms, silence, too little dynamics
// or no run of at least 50 ms. With `cancel`, looked at every few
// milliseconds ("speech"): once it is set the detection stops, and what it
// returns means nothing.
std::optional<SpeechActivity> detect_speech(const std::vector<std::vector<float>>& channels,
                                            const CancelToken* cancel = nullptr);

// The element at round(p * (count - 1)) of the ascending sorted values;
// values must not be empty.
double percentile(std::vector<double> values, double p);

// Ducking amount per sample of the mask, from 0 (music untouched) to 1 (the
// full depth): a smoothstep attack before each run, hold, raised-cosine
// release; neighbouring ramps combine by their maximum. With `cancel`, as
// detect_speech ("ducking").
std::vector<float> duck_envelope(const std::vector<std::uint8_t>& mask, const DuckSpec& duck,
                                 const CancelToken* cancel = nullptr);

} // namespace zuvo::master
