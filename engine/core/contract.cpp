/*
 * Turns the text of a render request into typed specs, from the document's root down through
 * tracks and master to the chain and its compressor. Each reader gives Record its field names in
 * order and how many of the leading ones are required, then fetches the fields by position. A name
 * inserted in the middle therefore shifts every index after it. The first error ends the whole
 * read and is returned to the caller of read_request(). The name functions at the end turn the
 * enums back into text.
 */
#include "core/contract.h"

#include "core/json_reader.h"

#include <limits>

namespace zuvo {

namespace {

using json::Document;
using json::Node;
using json::Record;

// All five fields are required, so a partly filled compressor is an error and not completed with
// zeros.
Result<CompressorSpec> read_compressor(const Document& doc, const Node& node) {
    Record r(doc, "struct CompressorSpec", {"threshold_db", "ratio", "attack_ms", "release_ms", "knee_db"}, 5);
    ZUVO_TRY(r.read(node));
    CompressorSpec c;
    ZUVO_READ(c.threshold_db, r.f32(0, 0.0f));
    ZUVO_READ(c.ratio, r.f32(1, 0.0f));
    ZUVO_READ(c.attack_ms, r.f32(2, 0.0f));
    ZUVO_READ(c.release_ms, r.f32(3, 0.0f));
    ZUVO_READ(c.knee_db, r.f32(4, 0.0f));
    return c;
}

// Nothing is required here: an empty map is a valid chain with enabled false.
Result<ChainSpec> read_chain(const Document& doc, const Node& node) {
    Record r(doc, "struct ChainSpec",
             {"enabled", "preset", "clean", "clean_atten_db", "highpass_hz", "compressor", "voice_space_db",
              "peak_ceiling_db", "eq_hz", "eq_q", "disabled"},
             0);
    ZUVO_TRY(r.read(node));
    ChainSpec c;
    ZUVO_READ(c.enabled, r.boolean(0, false));
    ZUVO_READ(c.preset, r.boolean(1, false));
    if (r.slot(2)) {
        std::size_t mode = 0;
        // The position of the matched name is cast straight to the enum, so this list must keep
        // the order of CleanMode's values.
        ZUVO_READ(mode, r.enumeration(2, "CleanMode", {"off", "gentle", "firm", "custom"}));
        c.clean = static_cast<CleanMode>(mode);
    }
    ZUVO_READ(c.clean_atten_db, r.opt_f32(3));
    ZUVO_READ(c.highpass_hz, r.opt_f32(4));
    // Absent and null both leave the compressor unset, whereas slot() alone would also let a null
    // through.
    if (r.has_value(5))
        ZUVO_READ(c.compressor, read_compressor(doc, *r.slot(5)));
    ZUVO_READ(c.voice_space_db, r.opt_f32(6));
    ZUVO_READ(c.peak_ceiling_db, r.opt_f32(7));
    ZUVO_READ(c.eq_hz, r.opt_f32(8));
    ZUVO_READ(c.eq_q, r.opt_f32(9));
    if (const Node* list = r.slot(10))
        ZUVO_READ(c.disabled, json::read_list<std::string>(doc, *list, json::read_string));
    return c;
}

// Fields left out take the values given here, so an empty map asks for ducking by -9 dB with a 300
// ms hold.
Result<DuckSpec> read_duck(const Document& doc, const Node& node) {
    Record r(doc, "struct DuckSpec", {"depth_db", "attack_ms", "hold_ms", "release_ms"}, 0);
    ZUVO_TRY(r.read(node));
    DuckSpec d;
    ZUVO_READ(d.depth_db, r.f32(0, -9.0f));
    ZUVO_READ(d.attack_ms, r.f32(1, 40.0f));
    ZUVO_READ(d.hold_ms, r.f32(2, 300.0f));
    ZUVO_READ(d.release_ms, r.f32(3, 700.0f));
    return d;
}

Result<BalanceSpec> read_balance(const Document& doc, const Node& node) {
    Record r(doc, "struct BalanceSpec", {"music_vs_dialogue_lu", "sfx_vs_dialogue_lu"}, 0);
    ZUVO_TRY(r.read(node));
    BalanceSpec b;
    ZUVO_READ(b.music_vs_dialogue_lu, r.opt_f32(0));
    ZUVO_READ(b.sfx_vs_dialogue_lu, r.opt_f32(1));
    return b;
}

// Unlike a chain, a master is enabled unless the request says otherwise.
Result<MasterSpec> read_master(const Document& doc, const Node& node) {
    Record r(doc, "struct MasterSpec",
             {"enabled", "ducking", "balance", "target_lufs", "true_peak_ceiling_db", "max_boost_db",
              "max_limiter_gr_db"},
             0);
    ZUVO_TRY(r.read(node));
    MasterSpec m;
    ZUVO_READ(m.enabled, r.boolean(0, true));
    if (r.has_value(1))
        ZUVO_READ(m.ducking, read_duck(doc, *r.slot(1)));
    if (r.has_value(2))
        ZUVO_READ(m.balance, read_balance(doc, *r.slot(2)));
    ZUVO_READ(m.target_lufs, r.opt_f32(3));
    // Absent gives the default ceiling; null gives none.
    if (r.slot(4))
        ZUVO_READ(m.true_peak_ceiling_db, r.opt_f32(4));
    ZUVO_READ(m.max_boost_db, r.f32(5, 12.0f));
    ZUVO_READ(m.max_limiter_gr_db, r.f32(6, 3.0f));
    return m;
}

// Only id, path and role are required; the remaining fields have defaults or stay unset.
Result<TrackSpec> read_track(const Document& doc, const Node& node) {
    Record r(doc, "struct TrackSpec",
             {"id", "path", "role", "channel", "channel_r", "start_sample", "gain_db", "trim_start", "trim_len",
              "fade_in", "fade_out", "pan", "mute", "chain"},
             3);
    ZUVO_TRY(r.read(node));
    TrackSpec t;
    ZUVO_READ(t.id, r.string(0));
    ZUVO_READ(t.path, r.string(1));
    std::size_t role = 0;
    // As with CleanMode, the order of these names has to match the order of Role's values.
    ZUVO_READ(role, r.enumeration(2, "Role", {"dialogue", "music", "sfx", "unassigned"}));
    t.role = static_cast<Role>(role);
    ZUVO_READ(t.channel, r.opt_u32(3));
    ZUVO_READ(t.channel_r, r.opt_u32(4));
    ZUVO_READ(t.start_sample, r.i64(5, 0));
    ZUVO_READ(t.gain_db, r.f32(6, 0.0f));
    ZUVO_READ(t.trim_start, r.u64(7, 0));
    ZUVO_READ(t.trim_len, r.opt_u64(8));
    ZUVO_READ(t.fade_in, r.u64(9, 0));
    ZUVO_READ(t.fade_out, r.u64(10, 0));
    ZUVO_READ(t.pan, r.f32(11, 0.0f));
    ZUVO_READ(t.mute, r.boolean(12, false));
    if (r.has_value(13))
        ZUVO_READ(t.chain, read_chain(doc, *r.slot(13)));
    // check_track_id() knows nothing of the document, so its message is raised again at the offset
    // of the id. Slot 0 is present here because id is required.
    if (auto id_ok = check_track_id(t.id); !id_ok)
        return doc.error_at(r.slot(0)->offset, std::move(id_ok).error().message);
    return t;
}

// contract and tracks are required, so slot 1 can be dereferenced without a check. The text of
// contract is read but not compared with anything here.
Result<RenderRequest> read_document(const Document& doc) {
    Record r(doc, "struct RenderRequest",
             {"contract", "tracks", "interval_start", "interval_len", "cache_dir", "master"}, 2);
    ZUVO_TRY(r.read(doc.root()));
    RenderRequest req;
    ZUVO_READ(req.contract, r.string(0));
    ZUVO_READ(req.tracks, json::read_list<TrackSpec>(doc, *r.slot(1), read_track));
    ZUVO_READ(req.interval_start, r.opt_i64(2));
    ZUVO_READ(req.interval_len, r.opt_u64(3));
    ZUVO_READ(req.cache_dir, r.opt_string(4));
    if (r.has_value(5))
        ZUVO_READ(req.master, read_master(doc, *r.slot(5)));
    return req;
}

} // namespace

std::string_view role_name(Role role) {
    switch (role) {
    case Role::Dialogue: return "dialogue";
    case Role::Music: return "music";
    case Role::Sfx: return "sfx";
    case Role::Unassigned: return "unassigned";
    }
    // Reached only by a value outside the enumerators. With no default case, compilers can warn
    // when a new enumerator is not handled above.
    return "unassigned";
}

// These spellings match the ones read_chain() accepts, so a written mode can be read back.
std::string_view clean_mode_name(CleanMode mode) {
    switch (mode) {
    case CleanMode::Off: return "off";
    case CleanMode::Gentle: return "gentle";
    case CleanMode::Firm: return "firm";
    case CleanMode::Custom: return "custom";
    }
    return "off";
}

// The spelling goes into denoise_key(), so changing a name makes the denoise entries of that mode
// miss.
std::string_view clean_mode_debug_name(CleanMode mode) {
    switch (mode) {
    case CleanMode::Off: return "Off";
    case CleanMode::Gentle: return "Gentle";
    case CleanMode::Firm: return "Firm";
    case CleanMode::Custom: return "Custom";
    }
    return "Off";
}

// An id has to work as a single file name: "voice 1" passes, while "a/b", ".." and the empty text
// are refused.
Status check_track_id(std::string_view id) {
    // The explicit length of 3 keeps the NUL in the set; built from the bare literal, the view
    // would end before it.
    bool bad = id.empty() || id == "." || id == ".." || id.find_first_of(std::string_view("/\\\0", 3)) != id.npos;
    if (bad)
        return EngineError::make(ErrorCode::E_SPEC,
                                 "id de pistă nevalid: \"" + std::string(id) + "\" nu poate fi nume de fișier");
    return {};
}

// Malformed JSON is reported by the parser, before any field is looked at.
Result<RenderRequest> read_request(std::string_view text) {
    auto doc = json::Document::parse(text);
    if (!doc)
        return std::move(doc).error();
    return read_document(*doc);
}

} // namespace zuvo
