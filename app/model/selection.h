#pragma once
// Questions and moves of the track selection.

#include <optional>

#include "model/records/track.h"

namespace zuvo::app {

class ProjectModel;

// The track whose id is selected; else the first track; none without tracks.
std::optional<Track> selectedTrack(const ProjectModel& model);

// Moves the selection by `step` places, stopping at the first and last track.
void selectNeighbour(ProjectModel& model, int step);

} // namespace zuvo::app
