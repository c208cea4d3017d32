/*
 * Turns tracks to and from JSON, merges edits between versions of a track, makes ids for new
 * tracks and looks up tracks for error texts. One table of keys and members drives writing,
 * reading and merging, so these three treat the same fields; the id, the processing set and its
 * variants are handled beside it. Reading goes from the list to each track and stops at the first
 * one that fails or repeats an id, so a caller gets either the whole list or an error.
 */
#include "model/records/track.h"

#include "model/records/record_kinds.h"
#include "shell/core/text_format.h"

#include <algorithm>
#include <set>

#include <QFileInfo>

namespace zuvo::app {

namespace {

// The stored fields of a track after its id, in the order they are written;
// the processing set and its variants follow them.
template <typename Field>
void eachTrackField(Field&& field) {
    // A member of Track missing from this table would still count in operator==, but would be
    // neither saved, loaded nor carried over by carrying().
    field("url", &Track::url);
    field("role", &Track::role);
    field("startSample", &Track::startSample);
    field("startDefault", &Track::startDefault);
    field("gainDb", &Track::gainDb);
    field("mute", &Track::mute);
    field("solo", &Track::solo);
    field("chain", &Track::chain);
    field("clean", &Track::clean);
    field("cleanDb", &Track::cleanDb);
    field("source", &Track::source);
    field("sourceStamp", &Track::sourceStamp);
    field("channel", &Track::channel);
    field("channelCount", &Track::channelCount);
    field("channelName", &Track::channelName);
    field("silent", &Track::silent);
    field("channelR", &Track::channelR);
    field("channelNameR", &Track::channelNameR);
    field("silentR", &Track::silentR);
    field("partner", &Track::partner);
    field("side", &Track::side);
    field("structSig", &Track::structSig);
    field("mapKey", &Track::mapKey);
    field("roleSource", &Track::roleSource);
    field("label", &Track::label);
    field("resolveIndex", &Track::resolveIndex);
    field("trimStart", &Track::trimStart);
    field("trimLen", &Track::trimLen);
    field("fadeIn", &Track::fadeIn);
    field("fadeOut", &Track::fadeOut);
}

} // namespace

double Track::pan() const {
    if (side == PairSide::Left) return -1.0;
    if (side == PairSide::Right) return 1.0;
    return 0.0;
}

// Gain, position, trims, fades and processing are left out on purpose of the comparison: tracks
// differing only in those play the same audio.
bool Track::sameAudio(const Track& other) const {
    return url == other.url && channel == other.channel && channelR == other.channelR && side == other.side &&
           partner == other.partner;
}

Track Track::carrying(const Track& from, const Track& to) const {
    Track t = *this;
    const auto carry = [&](auto member) {
        // The value of `to` is taken over as it is, not as a difference: with gainDb 0 in `from`,
        // -3 in `to` and 5 here, the result is -3. An optional that `to` no longer has is cleared
        // here too.
        if (!(from.*member == to.*member)) t.*member = to.*member;
    };
    eachTrackField([&](const char*, auto member) { carry(member); });
    // The processing set is carried as a whole, so one changed setting in it replaces all of them.
    carry(&Track::proc);
    carry(&Track::variants);
    return t;
}

bool isSafeTrackId(const QString& id) {
    return !id.isEmpty() && id != "." && id != ".." && !id.contains('/') && !id.contains('\\') &&
           !id.contains(QChar(0));
}

QString boundedTrackId(const QString& base, const QString& suffix) {
    // Only `base` gives way: a suffix of 3 bytes leaves it at most 197, and the suffix is kept
    // complete.
    return utf8Prefix(base, kMaxTrackIdBytes - suffix.toUtf8().size()) + suffix;
}

QString freeTrackId(const QString& wanted, const std::function<bool(const QString&)>& taken) {
    // Past the bound the numbered form keeps one cut of `wanted`, so that
    // every n gives another id ("_" and up to ten digits).
    constexpr qsizetype kNumberRoom = 11;
    QString id = boundedTrackId(wanted);
    for (int n = 1; taken(id); ++n) {
        // "mic" is tried as "mic_", then "mic__". A `wanted` of 198 bytes has room for two
        // underscores; from n = 3 it is cut to at most 189 bytes and followed by "_3".
        if (wanted.toUtf8().size() + n <= kMaxTrackIdBytes) id = wanted + QString(n, QLatin1Char('_'));
        else
            id = boundedTrackId(wanted, QString(kNumberRoom, QLatin1Char('_'))).chopped(kNumberRoom) +
                 QLatin1Char('_') + QString::number(n);
    }
    return id;
}

Json Track::toJson() const {
    Json j = Json::object();
    j["id"] = app::toJson(id);
    eachTrackField([&](const char* key, auto member) { putField(j, key, this->*member); });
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
    eachTrackField([&](const char* key, auto member) { r.read(key, t.*member); });
    // Without the key the field must stay absent: effectiveProc() then derives the settings from
    // the legacy fields, which a default ProcSpec would hide.
    if (const Json* p = r.find("proc")) t.proc = r.take(ProcSpec::fromJson(*p));
    if (const Json* list = r.find("variants")) t.variants = r.take(jsonList(*list, "variants", ProcVariant::fromJson));
    return r.result(std::move(t));
}

std::optional<ErrorToken> missingFilesToken(const std::vector<Track>& tracks) {
    std::set<QString> names;
    for (const Track& t : tracks) {
        if (QFileInfo::exists(t.url.toLocalFile())) continue;
        // The set sorts the names and drops repeats, so several channels taken from one file name
        // it once.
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
    // The cause is a reference into the token, so the name is set on a copy.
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
