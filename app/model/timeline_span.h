#pragma once
// What the project covers on the timeline whatever its renders did: each
// track's length told by its file (track_lengths.h), the span of a render of
// the current state (the preview window while preview is on) and the track
// that ends last. A part of the project model, reading the tracks the model
// holds.

#include <optional>
#include <vector>

#include <QString>

#include "base/samples.h"
#include "model/bridge/engine.h"
#include "model/records/track.h"
#include "model/track_lengths.h"

namespace zuvo::app {

class Renderer;

namespace parts {

class TimelineSpan {
public:
    // `tracks` and `renderer` must outlive the part.
    TimelineSpan(const std::vector<Track>& tracks, const Renderer& renderer);

    // The samples the track covers; none while its file was never read.
    std::optional<SampleCount> trackLength(const Track& track) const;
    // None without tracks; a track of unknown length counts by its start.
    std::optional<RenderInterval> span() const;
    // The track that ends last (the first of those), none without tracks.
    std::optional<QString> farthestTrack() const;

private:
    const std::vector<Track>& tracks_;
    const Renderer& renderer_;
    TrackLengths lengths_;
};

} // namespace parts

} // namespace zuvo::app
