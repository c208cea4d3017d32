#pragma once
// The master bus settings (whole dB, LU, LUFS and milliseconds) and the four
// named presets.

#include <optional>
#include <vector>

#include <QString>

#include "model/json_fields.h"

namespace zuvo::app {

struct MasterSettings {
    bool on = false;       // off: the request carries no master object
    bool duck = true;      // lower the music under speech
    int depth = -9;        // ducking depth, dB
    bool balance = false;  // balance music and effects against dialogue
    int target = -16;      // loudness target, LUFS; 0 = no normalisation
    int ceiling = -1;      // true-peak ceiling, dBTP
    int attackMs = 40;
    int holdMs = 300;
    int releaseMs = 700;
    bool limiterOn = true; // off: no true-peak ceiling at all
    int balMusic = -12;    // music relative to dialogue, LU
    int balSfx = -8;       // effects relative to dialogue, LU

    bool operator==(const MasterSettings&) const = default;

    Json toJson() const;
    // Missing or null keys take the values above; a wrong type throws.
    static MasterSettings fromJson(const Json& v);
};

} // namespace zuvo::app
