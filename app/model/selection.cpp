/*
 * Finds the selected track by its id and steps the selection to a neighbour, falling back to the
 * first track when no id is set or none matches.
 */
#include "model/selection.h"

#include <algorithm>

#include "model/project_model.h"

namespace zuvo::app {

namespace {

// Also gives 0 for an empty list, so both callers test for that first.
std::ptrdiff_t selectedIndex(const ProjectModel& model) {
    const auto& tracks = model.tracks();
    const auto& id = model.selectedID();
    if (!id) return 0;
    const auto it = std::find_if(tracks.begin(), tracks.end(), [&](const Track& t) { return t.id == *id; });
    return it == tracks.end() ? 0 : it - tracks.begin();
}

} // namespace

std::optional<Track> selectedTrack(const ProjectModel& model) {
    if (model.tracks().empty()) return std::nullopt;
    return model.tracks()[size_t(selectedIndex(model))];
}

void selectNeighbour(ProjectModel& model, int step) {
    const auto& tracks = model.tracks();
    if (tracks.empty()) return;
    const auto last = std::ptrdiff_t(tracks.size()) - 1;
    // Of three tracks, index 2 with step 1 gives 3, clamped to 2.
    const auto index = std::clamp(selectedIndex(model) + step, std::ptrdiff_t(0), last);
    model.setSelectedID(tracks[size_t(index)].id);
}

} // namespace zuvo::app
