#pragma once
// The master bus's work a frame, in WorkCosts' units: the engine plans a
// render's percents by it, and the application sizes its bar by it before
// the engine runs. Header-only, on the weights alone, so both can take it.

#include "core/work_costs.h"

#include <cstddef>

namespace zuvo::master {

// What a run of the bus does, as far as its work goes.
struct BusShape {
    // Tracks of each role, and all of them.
    std::size_t dialogue = 0;
    std::size_t music = 0;
    std::size_t sfx = 0;
    std::size_t tracks = 0;
    // An offset against dialogue given for music, for effects.
    bool balance_music = false;
    bool balance_sfx = false;
    bool ducking = false;
    bool target = false;
    bool limiter = false;
};

// The bus a frame: its measurement before, the buses that balance and
// ducking make and measure, the sum of all stems, the loudness gain, one
// limiter pass or a plain gain, and its figures after.
constexpr double frame_work(const BusShape& s) {
    using C = WorkCosts;
    const auto bus = [](std::size_t stems) { return stems > 0 ? double(stems) * C::kPlace + C::kScale : 0.0; };
    const bool ducks = s.ducking && s.dialogue > 0 && s.music > 0;
    double units = C::kMeasure;
    bool heard = false;
    if (s.balance_music || s.balance_sfx) {
        units += bus(s.dialogue);
        if (s.dialogue > 0) {
            units += C::kLoudness;
            heard = ducks;
            if (heard)
                units += C::kSpeech;
        }
        if (s.balance_music && s.music > 0)
            units += bus(s.music) + C::kLoudness;
        if (s.balance_sfx && s.sfx > 0)
            units += bus(s.sfx) + C::kLoudness;
    }
    if (ducks && !heard)
        units += bus(s.dialogue) + C::kSpeech;
    units += double(s.tracks) * C::kPlace + C::kScale;
    if (s.target)
        units += C::kLoudness;
    units += s.limiter ? C::kLimit : C::kScale;
    return units + C::kScale;
}

} // namespace zuvo::master
