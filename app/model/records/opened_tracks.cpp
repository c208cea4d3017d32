/*
 * Replaces overlong track ids, clears values that cannot be used and words the refusals for
 * display. checkOpenedTracks and checkOpenedResolveRef change the data and record each refused
 * value as text; refusedParts later groups those records by track. It looks titles up by id, so it
 * needs the tracks as they are after renaming.
 */
#include "model/records/opened_tracks.h"

#include <algorithm>

#include <QSet>

#include "shell/core/log.h"

namespace zuvo::app {

namespace {

// Refuses `value` when it is present and `bad`.
template <typename T, typename Bad>
void refuse(Track& t, const char* field, std::optional<T>& value, Bad bad, std::vector<RefusedValue>& refused) {
    if (!value || !bad(*value)) return;
    // The value is recorded before the reset clears it.
    refused.push_back({t.id, QString::fromLatin1(field), QString::number(*value)});
    value.reset();
}

bool negative(std::int64_t v) { return v < 0; }

} // namespace

OpenedTracks checkOpenedTracks(std::vector<Track> tracks) {
    OpenedTracks out;
    QSet<QString> taken;
    // All ids are collected first, so that a new id cannot clash with a track further down the
    // list.
    for (const Track& t : tracks) taken.insert(t.id);
    for (Track& t : tracks) {
        // The limit counts UTF-8 bytes, not characters: "é" takes two. Renaming comes before the
        // refusals so that they carry the new id.
        if (t.id.toUtf8().size() > kMaxTrackIdBytes) {
            const QString old = t.id;
            t.id = freeTrackId(old, [&taken](const QString& id) { return taken.contains(id); });
            taken.insert(t.id);
            out.renamed << Log::shortName(old) + QStringLiteral(" → ") + t.id;
        }
        refuse(t, "trimStart", t.trimStart, negative, out.refused);
        refuse(t, "trimLen", t.trimLen, negative, out.refused);
        // channel must be settled before channelR. With channel -1 and channelR 3, the first is
        // cleared here, and the pair check below then refuses the 3 as well.
        refuse(t, "channel", t.channel, negative, out.refused);
        refuse(t, "channelR", t.channelR, negative, out.refused);
        // The right channel of a pair needs its left one.
        refuse(
            t, "channelR", t.channelR, [&t](int) { return !t.channel; }, out.refused);
    }
    out.tracks = std::move(tracks);
    return out;
}

void checkOpenedResolveRef(std::optional<ResolveRef>& ref, std::vector<RefusedValue>& refused) {
    if (!ref || frameRateInRange(ref->frameRate)) return;
    // The empty track id makes refusedParts show this entry without a title.
    refused.push_back({QString(), QStringLiteral("resolve.frameRate"), QString::number(ref->frameRate)});
    ref->frameRate = ResolveRef{}.frameRate;
}

// Only neighbouring entries of one track are joined, so the list must be ordered by track. Two
// entries of one track, trimStart -5 and channel -1, give "<title>: trimStart -5, channel -1".
QStringList refusedParts(const std::vector<RefusedValue>& refused, const std::vector<Track>& tracks, Lang lang) {
    QStringList parts;
    QString current;
    QStringList fields;
    const auto flush = [&] {
        if (fields.isEmpty()) return;
        if (current.isEmpty()) {
            parts << fields.join(QStringLiteral(", "));
            fields.clear();
            return;
        }
        const auto t = std::find_if(tracks.begin(), tracks.end(), [&](const Track& x) { return x.id == current; });
        parts << (t == tracks.end() ? current : t->title(lang)) + QStringLiteral(": ") +
                     fields.join(QStringLiteral(", "));
        fields.clear();
    };
    for (const RefusedValue& r : refused) {
        // flush reads `current`, so it has to run before the id changes.
        if (r.trackId != current) flush();
        current = r.trackId;
        fields << r.field + QLatin1Char(' ') + r.value;
    }
    // The last group has no following entry to trigger its flush.
    flush();
    return parts;
}

QString refusedText(const std::vector<RefusedValue>& refused, const std::vector<Track>& tracks, Lang lang) {
    return refusedParts(refused, tracks, lang).join(QStringLiteral("; "));
}

} // namespace zuvo::app
