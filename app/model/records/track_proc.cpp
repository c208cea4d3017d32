// The processing a track carries: its own settings, or those derived from
// the legacy fields `chain`, `clean` and `cleanDb`.

#include "model/records/track.h"

#include "model/records/record_kinds.h"

namespace zuvo::app {

ProcSpec Track::effectiveProc() const {
    if (proc) return *proc;
    const bool cleaning = clean != CleanMode::Off;
    const bool music = role == Role::Music;
    const bool sfx = role == Role::Sfx;
    const bool unassigned = role == Role::Unassigned;
    ProcSpec s;
    s.on = chain || cleaning;
    s.noiseOn = cleaning;
    s.clean = cleaning ? clean : CleanMode::Gentle;
    s.cleanDb = cleanDb;
    s.hpOn = chain && !music && !sfx && !unassigned;
    s.compOn = s.hpOn;
    s.eqOn = chain && music;
    s.eqGainDb = music ? -3 : 0;
    s.peakOn = chain && !music && !unassigned;
    return s;
}

bool Track::procActive() const {
    if (role != Role::Dialogue && !proc) return chain || clean != CleanMode::Off;
    return !effectiveProc().activeModules().isEmpty();
}

std::optional<Json> Track::engineChain(const std::optional<ProcSpec>& override) const {
    // A role text this version does not know goes to the engine as dialogue.
    if (role.kindOr(Role::Dialogue) == Role::Dialogue) return (override ? *override : effectiveProc()).engineChain();
    if (override) return override->engineChain();
    if (proc) return proc->engineChain();
    if (!chain && clean == CleanMode::Off) return std::nullopt;
    // The engine fills in its role defaults when "preset" is true.
    Json c = Json::object();
    c["enabled"] = true;
    c["preset"] = chain;
    c["clean"] = app::toJson(text(clean.kindOr(CleanMode::Gentle)));
    if (clean == CleanMode::Custom) c["clean_atten_db"] = cleanDb;
    return c;
}

} // namespace zuvo::app
