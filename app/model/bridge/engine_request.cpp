// The render request file and the argument vector of a render.

#include <algorithm>

#include <QDir>

#include "model/bridge/engine.h"

namespace zuvo::app {

namespace {

// A missing or negative length becomes 0, so -5 is sent as 0.
std::int64_t lengthOrZero(const std::optional<std::int64_t>& v) { return std::max<std::int64_t>(v.value_or(0), 0); }

// A role this version does not know (kept as read from a newer file) renders
// as dialogue, as the derivation of its processing treats it.
Json engineRole(const Track& t) { return toJson(text(t.role.kindOr(Role::Dialogue))); }

// The keys a render and a source waveform job share.
void putSource(Json& o, const Track& t) {
    putOptional(o, "trim_start", t.trimStart);
    putOptional(o, "trim_len", t.trimLen);
    putOptional(o, "channel", t.channel);
    putOptional(o, "channel_r", t.channelR);
}

Json trackObject(const Track& t, bool soloed, const RenderOptions& options) {
    Json o = Json::object();
    o["id"] = toJson(t.id);
    o["path"] = toJson(t.url.toLocalFile());
    o["role"] = engineRole(t);
    o["start_sample"] = t.startSample;
    o["gain_db"] = t.gainDb;
    o["pan"] = t.pan();
    // Depends on the solo state of the whole list, not on this track alone; a silenced track still
    // stays in the request.
    o["mute"] = silenced(t, soloed);
    o["fade_in"] = lengthOrZero(t.fadeIn);
    o["fade_out"] = lengthOrZero(t.fadeOut);
    putSource(o, t);
    // The original's render gets no chain, so an override for the track is ignored there too.
    // Otherwise a track without an override passes nullopt to engineChain, and the key is left out
    // when that returns none.
    if (!options.original) {
        const auto over = options.overrides.find(t.id);
        const std::optional<ProcSpec> override =
            over == options.overrides.end() ? std::nullopt : std::optional(over->second);
        if (std::optional<Json> chain = t.engineChain(override)) o["chain"] = std::move(*chain);
    }
    return o;
}

} // namespace

std::optional<Json> Engine::masterObject(const MasterSettings& m) {
    // No object at all when the master is off, so renderRequest leaves out the key "master".
    if (!m.on) return std::nullopt;
    Json o = Json::object();
    o["enabled"] = true;
    // The key is written either way, with null when the limiter is off.
    o["true_peak_ceiling_db"] = m.limiterOn ? Json(double(m.ceilingDbtp)) : Json(nullptr);
    if (m.duck)
        o["ducking"] = Json{{"depth_db", double(m.depthDb)},
                            {"attack_ms", double(m.attackMs)},
                            {"hold_ms", double(m.holdMs)},
                            {"release_ms", double(m.releaseMs)}};
    if (m.balance)
        o["balance"] = Json{{"music_vs_dialogue_lu", double(m.balMusicLu)}, {"sfx_vs_dialogue_lu", double(m.balSfxLu)}};
    // 0 stands for no target and leaves the key out; -16 is written as -16.0.
    if (m.targetLufs != 0) o["target_lufs"] = double(m.targetLufs);
    return o;
}

Json Engine::renderRequest(const std::vector<Track>& tracks, const MasterSettings& master, const RenderOptions& options,
                           const QString& cacheDir) {
    // Worked out once before the loop, since each track object needs the answer for the whole
    // list.
    const bool soloed = anySoloed(tracks);
    Json list = Json::array();
    for (const Track& t : tracks) list.push_back(trackObject(t, soloed, options));
    Json r = Json::object();
    r["contract"] = "zuvo.contract/0";
    r["tracks"] = std::move(list);
    if (!options.original) r["cache_dir"] = toJson(cacheDir);
    if (options.interval) {
        r["interval_start"] = options.interval->start;
        r["interval_len"] = options.interval->length;
    }
    // The interval above applies to the original's render as well; the cache folder, the chains
    // and the master are held back from it.
    if (!options.original)
        if (std::optional<Json> m = masterObject(master)) r["master"] = std::move(*m);
    return r;
}

QStringList Engine::renderArguments(const RenderOptions& options, const QString& cacheDir) {
    // Only paths are built here, nothing is written. "--cancel-on-stdin" goes with the line
    // "cancel" that EngineJob writes to the child's standard input.
    const QDir out(options.outDir);
    QStringList args{"render",
                     "--spec",
                     out.filePath("spec.json"),
                     "--out",
                     out.filePath("mix.wav"),
                     "--report",
                     out.filePath("report.json"),
                     "--peaks",
                     out.filePath("peaks.json"),
                     "--bins",
                     "1600",
                     "--cancel-on-stdin",
                     "--progress",
                     "--cache-max-mb",
                     QString::number(options.cacheMaxMB),
                     "--kernels-dir",
                     cacheDir};
    // Flag and path are separate entries, so a path with spaces needs no quoting. Both folders are
    // passed as given, not placed under outDir.
    if (options.stemsDir) args << "--stems" << *options.stemsDir;
    if (options.waveDir) args << "--wave-dir" << *options.waveDir;
    if (options.planOriginal) args << "--plan-original";
    return args;
}

Json Engine::sourceWaveRequest(const std::vector<SourceWave>& pairs) {
    Json list = Json::array();
    for (const SourceWave& p : pairs) {
        Json o = Json::object();
        // The pair's key takes the place of the track's id, so one track can appear under several
        // keys.
        o["id"] = toJson(p.key);
        o["path"] = toJson(p.track.url.toLocalFile());
        o["role"] = engineRole(p.track);
        // Fixed at 0: the track's own start is left out of a source waveform, as are its gain, pan
        // and fades.
        o["start_sample"] = 0;
        putSource(o, p.track);
        list.push_back(std::move(o));
    }
    return Json{{"contract", "zuvo.contract/0"}, {"tracks", std::move(list)}};
}

} // namespace zuvo::app
