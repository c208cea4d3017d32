/*
 * Turns a track's processing settings into two JSON shapes: the stored record, which holds all the
 * fields, and the engine's chain, which holds only the modules that run. Writing and reading the
 * record go through one field list, so both directions agree on the keys. The remaining rules work
 * on the same switches: which modules run, what a role switches on and which attenuation limit a
 * custom strength starts from. Variants wrap such a set with a letter and a name that can follow
 * the language.
 */
#include "model/records/proc_spec.h"

#include "model/records/record_kinds.h"

#include <algorithm>

namespace zuvo::app {

namespace {

// The stored fields of a processing set, in the order they are written.
template <typename Spec, typename Field>
void eachProcField(Spec& s, Field&& field) {
    // The settings are const when written and mutable when read, which is why their type is a
    // template parameter. These keys are the file format and some differ from the member names
    // ("compThr" is compThresholdDb); as every key is required, renaming one makes existing files
    // unreadable.
    field("on", s.on);
    field("noiseOn", s.noiseOn);
    field("clean", s.clean);
    field("cleanDb", s.cleanDb);
    field("hpOn", s.hpOn);
    field("hpHz", s.hpHz);
    field("compOn", s.compOn);
    field("compThr", s.compThresholdDb);
    field("compRatio", s.compRatio);
    field("compAtk", s.compAttackMs);
    field("compRel", s.compReleaseMs);
    field("compKnee", s.compKneeDb);
    field("eqOn", s.eqOn);
    field("eqGain", s.eqGainDb);
    field("eqHz", s.eqHz);
    field("eqQ", s.eqQ);
    field("peakOn", s.peakOn);
    field("peakDb", s.peakCeilingDb);
}

} // namespace

QStringList ProcSpec::activeModules() const {
    QStringList names;
    if (!on) return names;
    if (noiseOn) names << "noise";
    if (hpOn) names << "hp";
    if (compOn) names << "comp";
    if (eqOn) names << "eq";
    if (peakOn) names << "peak";
    return names;
}

bool ProcSpec::advancedChanged() const {
    // These numbers repeat the defaults in the struct: a default changed there alone would make an
    // untouched set count as changed. Threshold, ratio and gain are left out of the test.
    const bool comp = compOn && (compAttackMs != 10 || compReleaseMs != 150 || compKneeDb != 6);
    const bool eq = eqOn && (eqHz != 2500 || eqQ != 0.7);
    return comp || eq;
}

void ProcSpec::chooseClean(CleanMode mode) {
    // Works from the strength being left, so it must run before `clean` is overwritten. Firm to
    // Custom gives 100; Off to Custom, or Custom chosen again, keeps the stored limit.
    if (mode == CleanMode::Custom) {
        if (clean == CleanMode::Gentle) cleanDb = 12;
        else if (clean == CleanMode::Firm) cleanDb = 100;
    }
    clean = mode;
}

ProcSpec ProcSpec::startingSet(const OrText<Role>& role, const ProcSpec& keeping) {
    ProcSpec s = keeping;
    if (role == Role::Music) {
        s.eqOn = true;
        // Replaces the gain held in `keeping`; the other two branches touch switches only.
        s.eqGainDb = -3;
    } else if (role == Role::Sfx) {
        s.peakOn = true;
    } else {
        // Dialogue, Unassigned and a role text that names no kind all end here.
        s.hpOn = true;
        s.compOn = true;
        s.peakOn = true;
    }
    return s;
}

std::optional<Json> ProcSpec::engineChain() const {
    // Settings with the master switch on but no module on also give nothing, not an empty chain.
    if (!on || !(noiseOn || hpOn || compOn || eqOn || peakOn)) return std::nullopt;
    Json c = Json::object();
    c["enabled"] = true;
    c["preset"] = false;
    // A strength this version does not know (from a newer file) cleans as
    // "gentle": the engine takes only the four it names.
    c["clean"] = app::toJson(text(noiseOn ? clean.kindOr(CleanMode::Gentle) : CleanMode::Off));
    // Firm sends no number even when `cleanDb` still holds one from an earlier custom strength.
    if (noiseOn && clean == CleanMode::Custom) c["clean_atten_db"] = cleanDb;
    if (hpOn) c["highpass_hz"] = hpHz;
    if (compOn)
        c["compressor"] = Json{{"threshold_db", compThresholdDb},
                               {"ratio", compRatio},
                               {"attack_ms", compAttackMs},
                               {"release_ms", compReleaseMs},
                               {"knee_db", compKneeDb}};
    if (eqOn) {
        c["voice_space_db"] = eqGainDb;
        c["eq_hz"] = eqHz;
        c["eq_q"] = eqQ;
    }
    if (peakOn) c["peak_ceiling_db"] = peakCeilingDb;
    return c;
}

Json ProcSpec::toJson() const {
    Json j = Json::object();
    eachProcField(*this, [&](const char* key, const auto& value) { putField(j, key, value); });
    return j;
}

Decoded<ProcSpec> ProcSpec::fromJson(const Json& v) {
    FieldReader r(v, "proc");
    ProcSpec s;
    eachProcField(s, [&](const char* key, auto& value) { r.read(key, value); });
    return r.result(std::move(s));
}

std::optional<QString> ProcVariant::nextId(const std::vector<ProcVariant>& variants) {
    // A freed letter is used again: with A and C taken the result is B. The number of letters and
    // kMaxPerTrack have to change together.
    for (const QChar letter : QStringLiteral("ABCDEFGH")) {
        const QString id(letter);
        if (std::none_of(variants.begin(), variants.end(), [&](const ProcVariant& v) { return v.id == id; })) return id;
    }
    return std::nullopt;
}

QString ProcVariant::defaultName(const QString& id, Lang lang) {
    return tr3(lang, "Varianta ", "Variant ", "Variante ") + id;
}

bool ProcVariant::isDefaultName(const QString& id, const QString& name) {
    // The name has to match this very id: "Variant B" on variant A is not a default name, so
    // shownName leaves it untranslated.
    return std::any_of(kAllLangs.begin(), kAllLangs.end(), [&](Lang l) { return name == defaultName(id, l); });
}

QString ProcVariant::shownName(Lang lang) const { return isDefaultName(id, name) ? defaultName(id, lang) : name; }

Json ProcVariant::toJson() const {
    Json j = Json::object();
    j["id"] = app::toJson(id);
    j["name"] = app::toJson(name);
    j["proc"] = proc.toJson();
    return j;
}

Decoded<ProcVariant> ProcVariant::fromJson(const Json& v) {
    FieldReader r(v, "variant");
    ProcVariant p;
    p.id = r.text("id");
    p.name = r.text("name");
    p.proc = r.take(ProcSpec::fromJson(r.need("proc")));
    return r.result(std::move(p));
}

} // namespace zuvo::app
