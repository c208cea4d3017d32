/*
 * Derives the texts and the opacity of a track header from the track records, keeping no state
 * between calls.
 */
#include "views/timeline/header_values.h"

namespace zuvo::app {

namespace {

// Both the path and the file name go through here, so they refer to the same file.
QUrl shownUrl(const Track& t) { return t.source.value_or(t.url); }

} // namespace

double headerOpacity(const Track& track, bool anySolo) {
    // Mute is tested first, so a track both muted and soloed still gets 0.7.
    if (track.mute) return 0.7;
    if (anySolo) return track.solo ? 1 : 0.7;
    return 1;
}

QString sourcePath(const Track& track) { return shownUrl(track).toLocalFile(); }

QString volumeCaption(const QString& shownName, Lang lang) {
    return L(K::trackVolume, lang) + QStringLiteral(" · ") + shownName;
}

QString secondaryLine(const Track& track, const std::vector<Track>& tracks, Lang lang,
                      const std::function<QString(std::int64_t)>& timeString) {
    const QString name = shownUrl(track).fileName();
    const QString shown = track.trackName(lang);
    const auto identity = track.channelIdentity();
    // One match is enough. The test is symmetric, so each of two matching tracks gets its own
    // start time.
    for (const Track& other : tracks) {
        if (other.id == track.id) continue;
        if (other.trackName(lang) == shown && shownUrl(other) == shownUrl(track) && other.channelIdentity() == identity)
            return name + QStringLiteral(" · ") + timeString(track.startSample);
    }
    return name;
}

} // namespace zuvo::app
