#include "model/records/proc_spec.h"

#include "model/records/record_kinds.h"

#include <algorithm>

namespace zuvo::app {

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
    const bool comp = compOn && (compAtk != 10 || compRel != 150 || compKnee != 6);
    const bool eq = eqOn && (eqHz != 2500 || eqQ != 0.7);
    return comp || eq;
}

ProcSpec ProcSpec::startingSet(const QString& role, const ProcSpec& keeping) {
    ProcSpec s = keeping;
    const auto kind = roleFromText(role);
    if (kind == Role::Music) {
        s.eqOn = true;
        s.eqGain = -3;
    } else if (kind == Role::Sfx) {
        s.peakOn = true;
    } else {
        s.hpOn = true;
        s.compOn = true;
        s.peakOn = true;
    }
    return s;
}

std::optional<Json> ProcSpec::engineChain() const {
    if (!on || !(noiseOn || hpOn || compOn || eqOn || peakOn)) return std::nullopt;
    Json c = Json::object();
    c["enabled"] = true;
    c["preset"] = false;
    c["clean"] = app::toJson(noiseOn ? clean : text(CleanMode::Off));
    if (noiseOn && clean == text(CleanMode::Custom)) c["clean_atten_db"] = cleanDb;
    if (hpOn) c["highpass_hz"] = hpHz;
    if (compOn)
        c["compressor"] = Json{{"threshold_db", compThr},
                               {"ratio", compRatio},
                               {"attack_ms", compAtk},
                               {"release_ms", compRel},
                               {"knee_db", compKnee}};
    if (eqOn) {
        c["voice_space_db"] = eqGain;
        c["eq_hz"] = eqHz;
        c["eq_q"] = eqQ;
    }
    if (peakOn) c["peak_ceiling_db"] = peakDb;
    return c;
}

Json ProcSpec::toJson() const {
    Json j = Json::object();
    j["on"] = on;
    j["noiseOn"] = noiseOn;
    j["clean"] = app::toJson(clean);
    j["cleanDb"] = cleanDb;
    j["hpOn"] = hpOn;
    j["hpHz"] = hpHz;
    j["compOn"] = compOn;
    j["compThr"] = compThr;
    j["compRatio"] = compRatio;
    j["compAtk"] = compAtk;
    j["compRel"] = compRel;
    j["compKnee"] = compKnee;
    j["eqOn"] = eqOn;
    j["eqGain"] = eqGain;
    j["eqHz"] = eqHz;
    j["eqQ"] = eqQ;
    j["peakOn"] = peakOn;
    j["peakDb"] = peakDb;
    return j;
}

ProcSpec ProcSpec::fromJson(const Json& v) {
    const FieldReader r(v, "proc");
    ProcSpec s;
    s.on = r.boolean("on");
    s.noiseOn = r.boolean("noiseOn");
    s.clean = r.text("clean");
    s.cleanDb = r.number("cleanDb");
    s.hpOn = r.boolean("hpOn");
    s.hpHz = r.number("hpHz");
    s.compOn = r.boolean("compOn");
    s.compThr = r.number("compThr");
    s.compRatio = r.number("compRatio");
    s.compAtk = r.number("compAtk");
    s.compRel = r.number("compRel");
    s.compKnee = r.number("compKnee");
    s.eqOn = r.boolean("eqOn");
    s.eqGain = r.number("eqGain");
    s.eqHz = r.number("eqHz");
    s.eqQ = r.number("eqQ");
    s.peakOn = r.boolean("peakOn");
    s.peakDb = r.number("peakDb");
    return s;
}

std::optional<QString> ProcVariant::nextId(const std::vector<ProcVariant>& variants) {
    for (const QChar letter : QStringLiteral("ABCDEFGH")) {
        const QString id(letter);
        if (std::none_of(variants.begin(), variants.end(), [&](const ProcVariant& v) { return v.id == id; })) return id;
    }
    return std::nullopt;
}

QString ProcVariant::defaultName(const QString& id, Lang lang) {
    return tr3(lang, "Varianta ", "Variant ", "Variante ") + id;
}

Json ProcVariant::toJson() const {
    Json j = Json::object();
    j["id"] = app::toJson(id);
    j["name"] = app::toJson(name);
    j["proc"] = proc.toJson();
    return j;
}

ProcVariant ProcVariant::fromJson(const Json& v) {
    const FieldReader r(v, "variant");
    ProcVariant p;
    p.id = r.text("id");
    p.name = r.text("name");
    p.proc = ProcSpec::fromJson(r.need("proc"));
    return p;
}

} // namespace zuvo::app
