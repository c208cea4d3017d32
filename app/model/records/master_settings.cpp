/*
 * Writes the master settings as JSON, reads them back and matches them against fixed presets.
 * Writing and reading walk one shared field list, so their keys cannot drift apart. The presets
 * start from the defaults of MasterSettings, so changing a default changes them too.
 */
#include "model/records/master_settings.h"

namespace zuvo::app {

namespace {

// The stored fields of the master settings, in the order they are written.
template <typename Settings, typename Field>
void eachMasterField(Settings& s, Field&& field) {
    // Some keys differ from the member names (depth for depthDb). A new member needs a line here
    // to be stored, and after renaming a key, documents holding the old one read as the default.
    field("on", s.on);
    field("duck", s.duck);
    field("depth", s.depthDb);
    field("balance", s.balance);
    field("target", s.targetLufs);
    field("ceiling", s.ceilingDbtp);
    field("attackMs", s.attackMs);
    field("holdMs", s.holdMs);
    field("releaseMs", s.releaseMs);
    field("limiterOn", s.limiterOn);
    field("balMusic", s.balMusicLu);
    field("balSfx", s.balSfxLu);
}

} // namespace

Json MasterSettings::toJson() const {
    Json j = Json::object();
    eachMasterField(*this, [&](const char* key, const auto& value) { putField(j, key, value); });
    return j;
}

Decoded<MasterSettings> MasterSettings::fromJson(const Json& v) {
    FieldReader r(v, "master");
    MasterSettings m; // a missing key keeps its default
    // After a wrong type readOr finds nothing more, so the remaining fields keep their defaults;
    // result then returns the failure, not this partial record.
    eachMasterField(m, [&](const char* key, auto& value) { r.readOr(key, value); });
    return r.result(std::move(m));
}

const std::vector<MixPreset>& MixPreset::all() {
    static const std::vector<MixPreset> presets = [] {
        const MasterSettings off;
        MasterSettings voice = off;
        voice.on = true;
        voice.balance = true;
        MasterSettings film = voice;
        film.targetLufs = -23;
        MasterSettings gentle = off;
        gentle.on = true;
        gentle.depthDb = -6;
        gentle.targetLufs = 0;
        gentle.attackMs = 60;
        gentle.holdMs = 400;
        gentle.releaseMs = 1200;
        // "off" must stay first: current returns the front entry for it and searches only the
        // others.
        return std::vector<MixPreset>{{"off", K::presetOff, off},
                                      {"voice", K::presetVoice, voice},
                                      {"film", K::presetFilm, film},
                                      {"gentle", K::presetGentle, gentle}};
    }();
    return presets;
}

std::optional<MixPreset> MixPreset::current(const MasterSettings& settings) {
    const std::vector<MixPreset>& presets = all();
    if (!settings.on) return presets.front();
    for (std::size_t i = 1; i < presets.size(); ++i)
        if (presets[i].settings == settings) return presets[i];
    // The voice preset with depthDb at -10 instead of -9 ends here.
    return std::nullopt;
}

} // namespace zuvo::app
