#include "model/records/master_settings.h"

namespace zuvo::app {

Json MasterSettings::toJson() const {
    Json j = Json::object();
    j["on"] = on;
    j["duck"] = duck;
    j["depth"] = depth;
    j["balance"] = balance;
    j["target"] = target;
    j["ceiling"] = ceiling;
    j["attackMs"] = attackMs;
    j["holdMs"] = holdMs;
    j["releaseMs"] = releaseMs;
    j["limiterOn"] = limiterOn;
    j["balMusic"] = balMusic;
    j["balSfx"] = balSfx;
    return j;
}

MasterSettings MasterSettings::fromJson(const Json& v) {
    const FieldReader r(v, "master");
    const MasterSettings d;
    MasterSettings m;
    m.on = r.optBool("on").value_or(d.on);
    m.duck = r.optBool("duck").value_or(d.duck);
    m.depth = r.optInt("depth").value_or(d.depth);
    m.balance = r.optBool("balance").value_or(d.balance);
    m.target = r.optInt("target").value_or(d.target);
    m.ceiling = r.optInt("ceiling").value_or(d.ceiling);
    m.attackMs = r.optInt("attackMs").value_or(d.attackMs);
    m.holdMs = r.optInt("holdMs").value_or(d.holdMs);
    m.releaseMs = r.optInt("releaseMs").value_or(d.releaseMs);
    m.limiterOn = r.optBool("limiterOn").value_or(d.limiterOn);
    m.balMusic = r.optInt("balMusic").value_or(d.balMusic);
    m.balSfx = r.optInt("balSfx").value_or(d.balSfx);
    return m;
}

const std::vector<MixPreset>& MixPreset::all() {
    static const std::vector<MixPreset> presets = [] {
        const MasterSettings off;
        MasterSettings voice = off;
        voice.on = true;
        voice.balance = true;
        MasterSettings film = voice;
        film.target = -23;
        MasterSettings gentle = off;
        gentle.on = true;
        gentle.depth = -6;
        gentle.target = 0;
        gentle.attackMs = 60;
        gentle.holdMs = 400;
        gentle.releaseMs = 1200;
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
    return std::nullopt;
}

} // namespace zuvo::app
