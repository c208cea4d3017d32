// What each keyboard action does to the project.
#pragma once

#include <optional>

#include "model/project_model.h"
#include "shell/shortcut_action.h"

namespace zuvo::app {

class Settings;

// The zoom range of the timeline, pixels per second.
inline constexpr double kMinPixelsPerSecond = 20;
inline constexpr double kMaxPixelsPerSecond = 192000;
inline constexpr double kZoomStep = 1.25;

// The track whose id is selected; else the first track; none without tracks.
std::optional<Track> selectedTrack(const ProjectModel& model);

// Moves the selection by `step` places, stopping at the first and last track.
void selectNeighbour(ProjectModel& model, int step);

// Runs one action on the model; "inspHidden" lives in the settings.
void runShortcutAction(ProjectModel& model, Settings& settings, ShortcutAction action);

} // namespace zuvo::app
