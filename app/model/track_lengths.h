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
