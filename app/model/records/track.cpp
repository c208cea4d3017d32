#include "model/records/track.h"

#include "model/records/record_kinds.h"

#include <algorithm>
#include <set>

#include <QFileInfo>

namespace zuvo::app {

namespace {

// The stored fields of a track after its id, in the order they are written;
// the processing set and its variants follow them.
template <typename T, typename Field>
void eachTrackField(T& t, Field&& field) {
    field("url", t.url);
    field("role", t.role);
    field("startSample", t.startSample);
    field("startDefault", t.startDefault);
    field("gainDb", t.gainDb);
    field("mute", t.mute);
    field("solo", t.solo);
    field("chain", t.chain);
    field("clean", t.clean);
    field("cleanDb", t.cleanDb);
    field("source", t.source);
    field("sourceStamp", t.sourceStamp);
    field("channel", t.channel);
    field("channelCount", t.channelCount);
    field("channelName", t.channelName);
    field("silent", t.silent);
    field("channelR", t.channelR);
    field("channelNameR", t.channelNameR);
    field("silentR", t.silentR);
    field("partner", t.partner);
    field("side", t.side);
    field("structSig", t.structSig);
    field("mapKey", t.mapKey);
    field("roleSource", t.roleSource);
    field("label", t.label);
    field("resolveIndex", t.resolveIndex);
    field("trimStart", t.trimStart);
    field("trimLen", t.trimLen);
    field("fadeIn", t.fadeIn);
    field("fadeOut", t.fadeOut);
}

} // namespace

double Track::pan() const {
    if (side == PairSide::Left) return -1.0;
    if (side == PairSide::Right) return 1.0;
    return 0.0;
}

bool isSafeTrackId(const QString& id) {
    return !id.isEmpty() && id != "." && id != ".." && !id.contains('/') && !id.contains('\\') &&
           !id.contains(QChar(0));
}

QString freeTrackId(QString wanted, const std::function<bool(const QString&)>& taken) {
    while (taken(wanted)) wanted += QLatin1Char('_');
    return wanted;
}

Json Track::toJson() const {
    Json j = Json::object();
    j["id"] = app::toJson(id);
    eachTrackField(*this, [&](const char* key, const auto& value) { putField(j, key, value); });
    if (proc) j["proc"] = proc->toJson();
    if (variants) {
        Json list = Json::array();
        for (const ProcVariant& v : *variants) list.push_back(v.toJson());
        j["variants"] = std::move(list);
    }
    return j;
}

Decoded<Track> Track::fromJson(const Json& v) {
    FieldReader r(v, "track");
    Track t;
    t.id = r.text("id");
    r.check(isSafeTrackId(t.id), "\"id\": a track id must be usable as a file name");
    eachTrackField(t, [&](const char* key, auto& value) { r.read(key, value); });
    if (const Json* p = r.find("proc")) t.proc = r.take(ProcSpec::fromJson(*p));
    if (const Json* list = r.find("variants")) t.variants = r.take(jsonList(*list, "variants", ProcVariant::fromJson));
    return r.result(std::move(t));
}

std::optional<ErrorToken> missingFilesToken(const std::vector<Track>& tracks) {
    std::set<QString> names;
    for (const Track& t : tracks) {
        if (QFileInfo::exists(t.url.toLocalFile())) continue;
        names.insert(QFileInfo(t.source.value_or(t.url).toLocalFile()).fileName());
    }
    if (names.empty()) return std::nullopt;
    return ErrorToken(ErrorCode::Missing, QStringList(names.begin(), names.end()).join(QStringLiteral(", ")));
}

ErrorToken namingTrack(ErrorToken token, const std::vector<Track>& tracks, Lang lang) {
    const ErrorCause& cause = token.cause();
    if (cause.track.isEmpty()) return token;
    const auto named = std::find_if(tracks.begin(), tracks.end(), [&](const Track& t) { return t.id == cause.track; });
    if (named == tracks.end()) return token;
    ErrorCause withName = cause;
    withName.trackName = named->title(lang);
    return token.withCause(std::move(withName));
}

bool anySoloed(const std::vector<Track>& tracks) {
    return std::any_of(tracks.begin(), tracks.end(), [](const Track& t) { return t.solo; });
}

Decoded<std::vector<Track>> tracksFromJson(const Json& array) {
    if (!array.is_array()) return decodeError("tracks", "a list is expected");
    std::vector<Track> tracks;
    std::set<QString> seen;
    for (const Json& e : array) {
        Decoded<Track> t = Track::fromJson(e);
        if (!t) return std::move(t).error();
        if (!seen.insert(t->id).second)
            return DecodeError{"\"tracks\": the track id \"" + t->id.toStdString() + "\" repeats"};
        tracks.push_back(std::move(t).value());
    }
    return tracks;
}

} // namespace zuvo::app
