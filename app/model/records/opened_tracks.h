#pragma once
// The tracks and the Resolve reference of a project or session file, checked
// where they enter: a value the engine cannot take is refused (the field
// falls back to its default) and an id too long to name the engine's files is
// replaced, so that one track never stops the renders of the whole project.

#include <vector>

#include <QString>
#include <QStringList>

#include "model/records/project_refs.h"
#include "model/records/track.h"

namespace zuvo::app {

// One refused field of a track or of the Resolve reference, with the value
// the file held.
struct RefusedValue {
    QString trackId; // the id the track has after opening; empty for the Resolve reference
    QString field;   // the file's key, "trimStart", or its path, "resolve.frameRate"
    QString value;   // as written in the file, "-100"
    bool operator==(const RefusedValue&) const = default;
};

struct OpenedTracks {
    std::vector<Track> tracks;
    std::vector<RefusedValue> refused;
    QStringList renamed; // "<old id> → <new id>", for the log (the old one shortened, Log::shortName)
};

// Refuses a negative `trimStart`, `trimLen`, `channel` or `channelR` and a
// `channelR` without `channel`; gives ids longer than kMaxTrackIdBytes a
// bounded one that no other track of the list has.
OpenedTracks checkOpenedTracks(std::vector<Track> tracks);

// Refuses a frame rate the hand-off import would refuse (outside 1–48000
// frames a second): the reference keeps the default, 24.
void checkOpenedResolveRef(std::optional<ResolveRef>& ref, std::vector<RefusedValue>& refused);

// "Dialog: trimStart -100, channel -1; Music: trimLen -5", each track by the
// long name the editor sees (Track::title); a field of the Resolve reference
// by its path alone, "resolve.frameRate 1e+300".
QString refusedText(const std::vector<RefusedValue>& refused, const std::vector<Track>& tracks, Lang lang);
// The same, a part a track ("Dialog: trimStart -100, channel -1").
QStringList refusedParts(const std::vector<RefusedValue>& refused, const std::vector<Track>& tracks, Lang lang);

} // namespace zuvo::app
