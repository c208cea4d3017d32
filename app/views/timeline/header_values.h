// What a track header shows, as pure functions of the project's tracks.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

#include "model/records/track.h"

namespace zuvo::app {

// 0.7 for a muted track, and for the others while some track is soloed.
double headerOpacity(const Track& track, bool anySolo);
// The file as the editor imported it: `source`, else `url`.
QString sourcePath(const Track& track);
// "Track volume · " and the name the header shows (Track::trackName, never a
// working copy's).
QString volumeCaption(const QString& shownName, Lang lang);
// The file's name, followed by " · " and the start time when another track
// shows the same name, file and channels.
QString secondaryLine(const Track& track, const std::vector<Track>& tracks, Lang lang,
                      const std::function<QString(std::int64_t)>& timeString);

} // namespace zuvo::app
