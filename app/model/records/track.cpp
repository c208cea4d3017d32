#include "model/records/track.h"

#include "model/records/record_kinds.h"

#include <algorithm>
#include <set>

namespace zuvo::app {

double Track::pan() const {
    const auto half = side ? pairSideFromText(*side) : std::nullopt;
    if (half == PairSide::Left) return -1.0;
    if (half == PairSide::Right) return 1.0;
    return 0.0;
}

bool isSafeTrackId(const QString& id) {
    return !id.isEmpty() && id != "." && id != ".." && !id.contains('/') && !id.contains('\\') &&
           !id.contains(QChar(0));
}

Json Track::toJson() const {
    Json j = Json::object();
    j["id"] = app::toJson(id);
    j["url"] = app::toJson(url);
    j["role"] = app::toJson(role);
    j["startSample"] = startSample;
    putOptional(j, "startDefault", startDefault);
    j["gainDb"] = gainDb;
    j["mute"] = mute;
    j["solo"] = solo;
    j["chain"] = chain;
    j["clean"] = app::toJson(clean);
    j["cleanDb"] = cleanDb;
    putOptional(j, "source", source);
    putOptional(j, "sourceStamp", sourceStamp);
    putOptional(j, "channel", channel);
    putOptional(j, "channelCount", channelCount);
    putOptional(j, "channelName", channelName);
    putOptional(j, "silent", silent);
    putOptional(j, "channelR", channelR);
    putOptional(j, "channelNameR", channelNameR);
    putOptional(j, "silentR", silentR);
    putOptional(j, "partner", partner);
    putOptional(j, "side", side);
    putOptional(j, "structSig", structSig);
    putOptional(j, "mapKey", mapKey);
    putOptional(j, "roleSource", roleSource);
    putOptional(j, "label", label);
    putOptional(j, "resolveIndex", resolveIndex);
    putOptional(j, "trimStart", trimStart);
    putOptional(j, "trimLen", trimLen);
    putOptional(j, "fadeIn", fadeIn);
    putOptional(j, "fadeOut", fadeOut);
    if (proc) j["proc"] = proc->toJson();
    if (variants) {
        Json list = Json::array();
        for (const ProcVariant& v : *variants) list.push_back(v.toJson());
        j["variants"] = std::move(list);
    }
    return j;
}

Track Track::fromJson(const Json& v) {
    const FieldReader r(v, "track");
    Track t;
    t.id = r.text("id");
    if (!isSafeTrackId(t.id)) throw DecodeError("\"id\": a track id must be usable as a file name");
    t.url = r.url("url");
    t.role = r.text("role");
    t.startSample = r.int64("startSample");
    t.startDefault = r.optInt64("startDefault");
    t.gainDb = r.number("gainDb");
    t.mute = r.boolean("mute");
    t.solo = r.boolean("solo");
    t.chain = r.boolean("chain");
    t.clean = r.text("clean");
    t.cleanDb = r.number("cleanDb");
    t.source = r.optUrl("source");
    t.sourceStamp = r.optText("sourceStamp");
    t.channel = r.optInt("channel");
    t.channelCount = r.optInt("channelCount");
    t.channelName = r.optText("channelName");
    t.silent = r.optBool("silent");
    t.channelR = r.optInt("channelR");
    t.channelNameR = r.optText("channelNameR");
    t.silentR = r.optBool("silentR");
    t.partner = r.optInt("partner");
    t.side = r.optText("side");
    t.structSig = r.optText("structSig");
    t.mapKey = r.optText("mapKey");
    t.roleSource = r.optText("roleSource");
    t.label = r.optText("label");
    t.resolveIndex = r.optInt("resolveIndex");
    t.trimStart = r.optInt64("trimStart");
    t.trimLen = r.optInt64("trimLen");
    t.fadeIn = r.optInt64("fadeIn");
    t.fadeOut = r.optInt64("fadeOut");
    if (const Json* p = r.find("proc")) t.proc = ProcSpec::fromJson(*p);
    if (const Json* list = r.find("variants")) t.variants = jsonList(*list, "variants", ProcVariant::fromJson);
    return t;
}

bool anySoloed(const std::vector<Track>& tracks) {
    return std::any_of(tracks.begin(), tracks.end(), [](const Track& t) { return t.solo; });
}

std::vector<Track> tracksFromJson(const Json& array) {
    if (!array.is_array()) throw DecodeError("\"tracks\": a list is expected");
    std::vector<Track> tracks;
    std::set<QString> seen;
    for (const Json& e : array) {
        Track t = Track::fromJson(e);
        if (!seen.insert(t.id).second)
            throw DecodeError("\"tracks\": the track id \"" + t.id.toStdString() + "\" repeats");
        tracks.push_back(std::move(t));
    }
    return tracks;
}

} // namespace zuvo::app
