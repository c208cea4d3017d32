/*
 * Turns the records of a render into JSON values and reads one of them, the chain report, back
 * from its compact text. The writers nest: a render report takes in its tracks and master, a track
 * its chain, a chain its stages, and keys come out in the order of the set calls. Reading goes
 * from parsed text through a table of keys down to the stages, and a fault ends it with an error.
 * The keys of the chain and stage writers must match the tables of their readers.
 */
#include "core/report.h"

#include "core/json_reader.h"

#include <limits>

namespace zuvo {

namespace {

// Any JSON value, as a writer value: integers stay integers, other numbers
// are 64-bit floats, objects keep their order.
JsonValue to_value(const json::Node& node) {
    // Calls itself for the items of arrays and objects, so its depth is the nesting of the value.
    // Signed and unsigned integers keep their own kinds rather than passing through a double,
    // which would round those above 2^53.
    switch (node.kind) {
    case json::Kind::Null: return nullptr;
    case json::Kind::Bool: return node.boolean;
    case json::Kind::Int: return node.int_value;
    case json::Kind::Uint: return node.uint_value;
    case json::Kind::Float: return node.float_value;
    case json::Kind::String: return node.text;
    case json::Kind::Array: {
        JsonValue out = JsonValue::array();
        for (const auto& item : node.items)
            out.push(to_value(item));
        return out;
    }
    case json::Kind::Object: {
        // keys and items run side by side: item i is the value of key i.
        JsonValue out = JsonValue::object();
        for (std::size_t i = 0; i < node.keys.size(); ++i)
            out.set(node.keys[i], to_value(node.items[i]));
        return out;
    }
    }
    // Reached only by a kind outside the cases above; the function must still return a value
    // there.
    return nullptr;
}

// Reads one entry of the chain's stages list; read_chain hands it to read_list, which fixes its
// signature.
Result<StageReport> read_stage(const json::Document& doc, const json::Node& node) {
    // The numbers given to slot, string and u64 below are positions in this key table, so moving a
    // key means changing them too.
    json::Record r(doc, "struct StageReport", {"name", "params", "latency_samples"}, 3);
    ZUVO_TRY(r.read(node));
    StageReport stage;
    ZUVO_READ(stage.name, r.string(0));
    // The parameters differ from stage to stage, so they are taken over as a whole, without a
    // check of their keys.
    stage.params = to_value(*r.slot(1));
    ZUVO_READ(stage.latency_samples, r.u64(2, 0));
    return stage;
}

// Reads the root of the document as a chain report. Only model and realtime_factor may be left
// out; the other five keys must be there, even where the value may be null.
Result<ChainReport> read_chain(const json::Document& doc) {
    json::Record r(doc, "struct ChainReport",
                   {"bypassed", "stages", "cache_hit", "model", "realtime_factor", "total_latency_samples",
                    "peak_after"},
                   0);
    ZUVO_TRY(r.read(doc.root()));
    // Required keys that are not a leading run of the table.
    for (std::size_t k : {0, 1, 2, 5, 6}) {
        // The loop must come before the fields are read: slots 1 and 6 are used further down on
        // the strength of it, and the false and 0 defaults would otherwise hide a missing key.
        if (!r.slot(k)) {
            // The same keys in the same order as the record's table, since k indexes both.
            static const char* names[] = {"bypassed", "stages", "cache_hit", "model", "realtime_factor",
                                          "total_latency_samples", "peak_after"};
            // A missing key has no place of its own in the text, so the error points at the start
            // of the root.
            return doc.error_at(doc.root().offset, std::string("missing field `") + names[k] + "`");
        }
    }
    ChainReport chain;
    ZUVO_READ(chain.bypassed, r.boolean(0, false));
    ZUVO_READ(chain.stages, json::read_list<StageReport>(doc, *r.slot(1), read_stage));
    ZUVO_READ(chain.cache_hit, r.boolean(2, false));
    ZUVO_READ(chain.model, r.opt_string(3));
    // Without a value the optional stays empty, which keeps "not measured" apart from a factor of
    // 0.
    if (r.has_value(4))
        ZUVO_READ(chain.realtime_factor, json::read_f64(doc, *r.slot(4)));
    ZUVO_READ(chain.total_latency_samples, r.u64(5, 0));
    // The writer gives null for a peak that is not finite.
    if (r.has_value(6))
        ZUVO_READ(chain.peak_after, json::read_f32(doc, *r.slot(6)));
    else
        chain.peak_after = std::numeric_limits<float>::quiet_NaN();
    return chain;
}

} // namespace

// Shared by the mix and by the master's before and after, so a key added here shows in all three
// places.
JsonValue to_json(const Levels& levels) {
    JsonValue out = JsonValue::object();
    out.set("integrated_lufs", levels.integrated_lufs);
    out.set("true_peak_dbtp", levels.true_peak_dbtp);
    out.set("sample_peak_dbfs", levels.sample_peak_dbfs);
    return out;
}

JsonValue to_json(const StageReport& stage) {
    JsonValue out = JsonValue::object();
    out.set("name", stage.name);
    // A stage that set no parameters is written with an empty object, so params is an object for
    // it too. Read back, such a stage holds that empty object rather than null.
    out.set("params", stage.params.is_null() ? JsonValue::object() : stage.params);
    out.set("latency_samples", stage.latency_samples);
    return out;
}

// This is also the form kept in the chain cache: a key renamed or dropped here must change in
// read_chain as well, or stored reports of the other form are refused.
JsonValue to_json(const ChainReport& chain) {
    JsonValue stages = JsonValue::array();
    for (const auto& stage : chain.stages)
        stages.push(to_json(stage));
    JsonValue out = JsonValue::object();
    out.set("bypassed", chain.bypassed);
    out.set("stages", std::move(stages));
    out.set("cache_hit", chain.cache_hit);
    out.set("model", chain.model);
    out.set("realtime_factor", chain.realtime_factor);
    out.set("total_latency_samples", chain.total_latency_samples);
    out.set("peak_after", chain.peak_after);
    return out;
}

// Optional figures are set without a test, so their keys stand in the record whether or not they
// hold a value.
JsonValue to_json(const MasterReport& m) {
    JsonValue out = JsonValue::object();
    out.set("before", to_json(m.before));
    out.set("after", to_json(m.after));
    out.set("target_lufs", m.target_lufs);
    out.set("target_reached", m.target_reached);
    out.set("applied_gain_db", m.applied_gain_db);
    out.set("limiter_ceiling_dbtp", m.limiter_ceiling_dbtp);
    out.set("limiter_max_reduction_db", m.limiter_max_reduction_db);
    out.set("latency_samples", m.latency_samples);
    out.set("ducking_speech_ratio", m.ducking_speech_ratio);
    out.set("ducking_segments", m.ducking_segments);
    out.set("ducking_min_gain_db", m.ducking_min_gain_db);
    out.set("balance_music_gain_db", m.balance_music_gain_db);
    out.set("balance_sfx_gain_db", m.balance_sfx_gain_db);
    out.set("warnings", JsonValue::array_of(m.warnings));
    return out;
}

JsonValue to_json(const TrackReport& t) {
    JsonValue out = JsonValue::object();
    out.set("id", t.id);
    out.set("role", role_name(t.role));
    out.set("source_rate", t.source_rate);
    out.set("source_channels", t.source_channels);
    out.set("source_channel", t.source_channel);
    out.set("source_channel_r", t.source_channel_r);
    out.set("source_frames", t.source_frames);
    out.set("resampled_frames", t.resampled_frames);
    out.set("resampler_delay_compensated", t.resampler_delay_compensated);
    out.set("length_adjust", t.length_adjust);
    out.set("alignment_residual_samples", t.alignment_residual_samples);
    out.set("placed_at", t.placed_at);
    out.set("clipped_head", t.clipped_head);
    out.set("clipped_tail", t.clipped_tail);
    out.set("padded_silence", t.padded_silence);
    out.set("fade_in", t.fade_in);
    out.set("fade_out", t.fade_out);
    // A track without a chain keeps the key with an empty value, which differs from a bypassed
    // chain: that one is a full object with bypassed true.
    out.set("chain", t.chain ? to_json(*t.chain) : JsonValue());
    return out;
}

// Puts the contract, engine version and project rate, which are constants of the build, ahead of
// the render's own figures, so that a reader can tell the format first.
JsonValue to_json(const RenderReport& r) {
    JsonValue tracks = JsonValue::array();
    for (const auto& t : r.tracks)
        tracks.push(to_json(t));
    JsonValue out = JsonValue::object();
    out.set("contract", kContractTag);
    out.set("engine_version", kEngineVersion);
    out.set("project_rate", kProjectRate);
    out.set("interval_start", r.interval_start);
    out.set("interval_samples", r.interval_samples);
    out.set("interval_defaulted_to_union", r.interval_defaulted_to_union);
    out.set("duration_seconds", r.duration_seconds);
    out.set("tracks", std::move(tracks));
    out.set("warnings", JsonValue::array_of(r.warnings));
    // A render without a master bus still has the key, with an empty value; mix_levels is there in
    // both cases.
    out.set("master", r.master ? to_json(*r.master) : JsonValue());
    out.set("mix_levels", to_json(r.mix_levels));
    return out;
}

std::string report_pretty(const RenderReport& report) { return to_json_pretty(to_json(report)); }

std::string chain_report_compact(const ChainReport& chain) { return to_json_compact(to_json(chain)); }

// Text that is not JSON fails in parse, and JSON of another shape fails in read_chain; both come
// back as the error of the result.
Result<ChainReport> read_chain_report(std::string_view text) {
    auto doc = json::Document::parse(text);
    if (!doc)
        return std::move(doc).error();
    return read_chain(*doc);
}

JsonValue clean_mode_json(CleanMode mode) { return JsonValue(clean_mode_name(mode)); }

// Sets the keys in ascending byte order, as stage parameters require. The values also serve cache
// keys, so a change of names, order or number type here can change the keys of results already
// stored.
JsonValue compressor_json(const CompressorSpec& c) {
    JsonValue out = JsonValue::object();
    out.set("attack_ms", static_cast<double>(c.attack_ms));
    out.set("knee_db", static_cast<double>(c.knee_db));
    out.set("ratio", static_cast<double>(c.ratio));
    out.set("release_ms", static_cast<double>(c.release_ms));
    out.set("threshold_db", static_cast<double>(c.threshold_db));
    return out;
}

} // namespace zuvo
