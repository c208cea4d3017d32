#include "model/records/report.h"

namespace zuvo::app {

namespace {

// A required key whose null means the engine's value was not finite.
std::optional<double> finiteOrNull(const FieldReader& r, const char* key) {
    if (!r.has(key)) throw DecodeError(std::string("the key \"") + key + "\" is missing");
    return r.optNumber(key);
}

} // namespace

std::optional<double> JSONScalar::asNum() const {
    if (const double* d = std::get_if<double>(&value)) return *d;
    return std::nullopt;
}

JSONScalar JSONScalar::fromJson(const Json& v) {
    if (v.is_boolean()) return boolean(v.get<bool>());
    if (v.is_number()) return num(v.get<double>());
    if (v.is_string()) return str(QString::fromStdString(v.get_ref<const std::string&>()));
    return null();
}

Report::Levels Report::Levels::fromJson(const Json& v) {
    const FieldReader r(v, "levels");
    return Levels{r.optNumber("integrated_lufs"), r.optNumber("true_peak_dbtp"), r.optNumber("sample_peak_dbfs")};
}

std::optional<double> Report::Stage::maxReductionDb() const {
    const auto it = params.find("max_reduction_db");
    return it == params.end() ? std::nullopt : it->second.asNum();
}

Report::Stage Report::Stage::fromJson(const Json& v) {
    const FieldReader r(v, "stage");
    Stage s;
    s.name = r.text("name");
    const Json& params = r.need("params");
    if (!params.is_object()) throw DecodeError("\"params\": an object is expected");
    for (const auto& [key, value] : params.items()) s.params[QString::fromStdString(key)] = JSONScalar::fromJson(value);
    return s;
}

Report::Chain Report::Chain::fromJson(const Json& v) {
    const FieldReader r(v, "chain");
    Chain c;
    c.bypassed = r.boolean("bypassed");
    c.cache_hit = r.boolean("cache_hit");
    c.total_latency_samples = r.int64("total_latency_samples");
    c.realtime_factor = r.optNumber("realtime_factor");
    if (const Json* stages = r.find("stages")) c.stages = jsonList(*stages, "stages", Stage::fromJson);
    return c;
}

Report::T Report::T::fromJson(const Json& v) {
    const FieldReader r(v, "tracks");
    T t;
    t.id = r.text("id");
    t.source_rate = r.int64("source_rate");
    t.resampled_frames = r.int64("resampled_frames");
    t.alignment_residual_samples = finiteOrNull(r, "alignment_residual_samples");
    if (const Json* c = r.find("chain")) t.chain = Chain::fromJson(*c);
    return t;
}

Report::Master Report::Master::fromJson(const Json& v) {
    const FieldReader r(v, "master");
    Master m;
    m.before = Levels::fromJson(r.need("before"));
    m.after = Levels::fromJson(r.need("after"));
    m.target_reached = r.boolean("target_reached");
    m.applied_gain_db = finiteOrNull(r, "applied_gain_db");
    m.limiter_max_reduction_db = finiteOrNull(r, "limiter_max_reduction_db");
    m.latency_samples = r.int64("latency_samples");
    m.ducking_speech_ratio = r.optNumber("ducking_speech_ratio");
    m.ducking_segments = r.optInt64("ducking_segments");
    m.ducking_min_gain_db = r.optNumber("ducking_min_gain_db");
    m.balance_music_gain_db = r.optNumber("balance_music_gain_db");
    m.balance_sfx_gain_db = r.optNumber("balance_sfx_gain_db");
    m.warnings = jsonTextList(r.need("warnings"), "warnings");
    return m;
}

Report Report::fromJson(const Json& v) {
    const FieldReader r(v, "report");
    Report rep;
    if (const Json* m = r.find("master")) rep.master = Master::fromJson(*m);
    if (const Json* l = r.find("mix_levels")) rep.mix_levels = Levels::fromJson(*l);
    rep.interval_start = r.int64("interval_start");
    rep.interval_samples = r.int64("interval_samples");
    rep.duration_seconds = r.number("duration_seconds");
    rep.warnings = jsonTextList(r.need("warnings"), "warnings");
    rep.tracks = jsonList(r.need("tracks"), "tracks", T::fromJson);
    return rep;
}

} // namespace zuvo::app
