#pragma once
// How long each track lasts on the timeline, told by its file's header
// rather than by a render: the timeline keeps the project's clips and scale
// while a render fails or waits. A file read once keeps its length while it
// is gone (a disk not mounted).

#include <map>
#include <optional>
#include <vector>

#include <QString>

#include "base/samples.h"
#include "model/bridge/engine.h"
#include "model/records/track.h"

namespace zuvo::app {

// The fades a render applies to a track `length` samples long: as set, or,
// when together they last longer than the track, both shortened in
// proportion (the fade-in rounded down, the fade-out the rest), as the
// engine places them.
struct Fades {
    SampleCount in = 0;
    SampleCount out = 0;
    bool operator==(const Fades&) const = default;
};
Fades appliedFades(SampleCount length, SampleCount fadeIn, SampleCount fadeOut);
// The fades a render applies to `track`: as set while its length is unknown.
Fades appliedFades(const Track& track, std::optional<SampleCount> length);

// `track` with the fade-in (`in`) or fade-out set to `samples`. With the
// track's length known, the fades stored are the ones a render applies:
// the other fade keeps what it applied, and this one takes at most the
// rest of the track. A fade the render already applies leaves the track
// as it is, so that no edit is made of it.
Track withFade(Track track, bool in, SampleCount samples, std::optional<SampleCount> length);

// A fade that applies less than was asked of it, and why: what it applies,
// the track's length when known and what the other fade applies of it.
struct FadeHeld {
    SampleCount fade = 0;
    std::optional<SampleCount> length;
    SampleCount other = 0;
    bool operator==(const FadeHeld&) const = default;
};
// What the fade-in (`in`) or fade-out of `track` applies when `asked` was
// asked of it; none when it applies all of it.
std::optional<FadeHeld> fadeHeld(const Track& track, bool in, SampleCount asked, std::optional<SampleCount> length);

class TrackLengths {
public:
    // The samples the track covers at the project rate: its file's frames
    // converted as the engine converts them, less its trims; none while
    // its file was never read as a WAV file.
    std::optional<SampleCount> of(const Track& track) const;
    // The span the tracks cover together, as a render of the whole project
    // takes it; a track of unknown length counts by its start. None without
    // tracks.
    std::optional<RenderInterval> span(const std::vector<Track>& tracks) const;

private:
    struct Known {
        qint64 size = 0;
        qint64 modified = 0;
        std::int64_t frames = 0; // at the project rate
    };
    // by the file's path; filled as files are asked about
    mutable std::map<QString, Known> known_;
};

} // namespace zuvo::app
