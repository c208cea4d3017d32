#pragma once
// The master bus settings (whole dB, LU, LUFS and milliseconds) and the four
// named presets.

#include <optional>
#include <vector>

#include <QString>

#include "model/records/json_fields.h"
#include "shell/core/text_keys.h"

namespace zuvo::app {

struct MasterSettings {
    bool on = false;      // off: the request carries no master object
    bool duck = true;     // lower the music under speech
    int depthDb = -9;     // ducking depth
    bool balance = false; // balance music and effects against dialogue
    int targetLufs = -16; // 0 = no normalisation
    int ceilingDbtp = -1; // true-peak ceiling
    int attackMs = 40;
    int holdMs = 300;
    int releaseMs = 700;
    bool limiterOn = true; // off: no true-peak ceiling at all
    int balMusicLu = -12;  // music relative to dialogue
    int balSfxLu = -8;     // effects relative to dialogue

    bool operator==(const MasterSettings&) const = default;

    Json toJson() const;
    // Missing or null keys take the values above; a wrong type fails.
    static Decoded<MasterSettings> fromJson(const Json& v);
};

// A named master setting: "off", "voice", "film" or "gentle".
struct MixPreset {
    QString id; // name in logs and comparisons
    K name;     // display name
    MasterSettings settings;

    // The four presets in display order.
    static const std::vector<MixPreset>& all();
    // "off" whenever `on` is false, else the first of "voice", "film",
    // "gentle" equal in every field; nothing means custom settings.
    static std::optional<MixPreset> current(const MasterSettings& settings);
};

} // namespace zuvo::app
