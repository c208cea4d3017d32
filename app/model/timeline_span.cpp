/*
 * Tells how long each track is and where the project starts and ends, taking lengths from the
 * tracks' files and letting an interval set in the renderer go before them.
 */
#include "model/timeline_span.h"

#include "model/renderer.h"

namespace zuvo::app::parts {

TimelineSpan::TimelineSpan(const std::vector<Track>& tracks, const Renderer& renderer)
    : tracks_(tracks), renderer_(renderer) {}

std::optional<SampleCount> TimelineSpan::trackLength(const Track& track) const { return lengths_.of(track); }

std::optional<RenderInterval> TimelineSpan::span() const {
    if (const auto window = renderer_.interval()) return window;
    return lengths_.span(tracks_);
}

std::optional<QString> TimelineSpan::farthestTrack() const {
    std::optional<QString> farthest;
    SamplePos end = 0;
    for (const Track& t : tracks_) {
        const SamplePos tEnd = t.startSample + trackLength(t).value_or(0);
        // The first track is taken even if it ends at or before 0, where `end` starts.
        if (!farthest || tEnd > end) {
            farthest = t.id;
            end = tEnd;
        }
    }
    return farthest;
}

} // namespace zuvo::app::parts
