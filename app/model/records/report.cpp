/*
 * Reads the engine's render report from the outermost object inward: the report hands its master,
 * mix levels and tracks to their own readers, a track hands on its chain and a chain its stages.
 * Fields come in three grades: required, optional, and required by key though the value may be
 * null.
 */
#include "model/records/report.h"

namespace zuvo::app {

namespace {

// A required key whose null means the engine's value was not finite.
std::optional<double> finiteOrNull(FieldReader& r, const char* key) {
    // The key is tested by itself because optNumber gives an absent value for a null, and a
    // missing key must not pass for one.
    if (!r.has(key)) r.fail({std::string("the key \"") + key + "\" is missing"});
    return r.optNumber(key);
}

} // namespace

std::optional<double> JSONScalar::asNum() const {
    // Looks at the type held and converts nothing: a Boolean true gives no number, not 1, and the
    // text "3" gives none either.
    if (const double* d = std::get_if<double>(&value)) return *d;
    return std::nullopt;
}

JSONScalar JSONScalar::fromJson(const Json& v) {
    if (v.is_boolean()) return boolean(v.get<bool>());
    // Whole numbers become double as well, so one beyond 2^53 may not keep its exact value.
    if (v.is_number()) return num(v.get<double>());
    if (v.is_string()) return str(QString::fromStdString(v.get_ref<const std::string&>()));
    return null();
}

Decoded<Report::Levels> Report::Levels::fromJson(const Json& v) {
    FieldReader r(v, "levels");
    // Filled by position: the three members share one type, so a swapped pair would compile and
    // mix up the levels. The order has to follow the struct.
    Levels l{r.optNumber("integrated_lufs"), r.optNumber("true_peak_dbtp"), r.optNumber("sample_peak_dbfs")};
    return r.result(l);
}

std::optional<double> Report::Stage::maxReductionDb() const {
    const auto it = params.find("max_reduction_db");
    return it == params.end() ? std::nullopt : it->second.asNum();
}

Decoded<Report::Stage> Report::Stage::fromJson(const Json& v) {
    FieldReader r(v, "stage");
    Stage s;
    s.name = r.text("name");
    const Json& params = r.need("params");
    r.check(params.is_object(), "\"params\": an object is expected");
    // A failed check does not leave the function, so the loop needs its own guard: items() would
    // also walk a list, with "0", "1" and so on as keys.
    if (!r.failed())
        for (const auto& [key, value] : params.items())
            s.params[QString::fromStdString(key)] = JSONScalar::fromJson(value);
    return r.result(std::move(s));
}

Decoded<Report::Chain> Report::Chain::fromJson(const Json& v) {
    FieldReader r(v, "chain");
    Chain c;
    c.bypassed = r.boolean("bypassed");
    c.cache_hit = r.boolean("cache_hit");
    c.total_latency_samples = r.int64("total_latency_samples");
    c.realtime_factor = r.optNumber("realtime_factor");
    // Without the key the stages stay absent, while [] gives an empty list.
    if (const Json* stages = r.find("stages")) c.stages = r.take(jsonList(*stages, "stages", Stage::fromJson));
    return r.result(std::move(c));
}

Decoded<Report::T> Report::T::fromJson(const Json& v) {
    FieldReader r(v, "tracks");
    T t;
    t.id = r.text("id");
    t.source_rate = r.int64("source_rate");
    t.resampled_frames = r.int64("resampled_frames");
    t.alignment_residual_samples = finiteOrNull(r, "alignment_residual_samples");
    if (const Json* c = r.find("chain")) t.chain = r.take(Chain::fromJson(*c));
    return r.result(std::move(t));
}

Decoded<Report::Master> Report::Master::fromJson(const Json& v) {
    FieldReader r(v, "master");
    Master m;
    m.before = r.take(Levels::fromJson(r.need("before")));
    m.after = r.take(Levels::fromJson(r.need("after")));
    m.target_reached = r.boolean("target_reached");
    m.applied_gain_db = finiteOrNull(r, "applied_gain_db");
    m.limiter_max_reduction_db = finiteOrNull(r, "limiter_max_reduction_db");
    m.latency_samples = r.int64("latency_samples");
    // The five ducking and balance values may lack their keys, unlike the two finiteOrNull fields
    // above.
    m.ducking_speech_ratio = r.optNumber("ducking_speech_ratio");
    m.ducking_segments = r.optInt64("ducking_segments");
    m.ducking_min_gain_db = r.optNumber("ducking_min_gain_db");
    m.balance_music_gain_db = r.optNumber("balance_music_gain_db");
    m.balance_sfx_gain_db = r.optNumber("balance_sfx_gain_db");
    m.warnings = r.take(jsonTextList(r.need("warnings"), "warnings"));
    return r.result(std::move(m));
}

Decoded<Report> Report::fromJson(const Json& v) {
    FieldReader r(v, "report");
    Report rep;
    if (const Json* m = r.find("master")) rep.master = r.take(Master::fromJson(*m));
    if (const Json* l = r.find("mix_levels")) rep.mix_levels = r.take(Levels::fromJson(*l));
    rep.interval_start = r.int64("interval_start");
    rep.interval_samples = r.int64("interval_samples");
    rep.duration_seconds = r.number("duration_seconds");
    // Both lists must be in the report even when there is nothing to list, as [].
    rep.warnings = r.take(jsonTextList(r.need("warnings"), "warnings"));
    rep.tracks = r.take(jsonList(r.need("tracks"), "tracks", T::fromJson));
    return r.result(std::move(rep));
}

} // namespace zuvo::app
