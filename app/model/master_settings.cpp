/*
 * Turns the master settings into a JSON object and back, one key for each field. Both functions
 * must use the same key names: a key that is written but not read would fall back to its default
 * without an error.
 */
#include "model/master_settings.h"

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
    // The fallbacks come from a default-built object, so the header stays the one place for
    // defaults. Only an absent value is replaced: a stored target of 0 stays 0.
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

} // namespace zuvo::app
