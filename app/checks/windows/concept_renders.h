// Concept images of the main window: a demo project (three fixture files,
// rendered by the engine, an optional reference video) drawn offscreen in
// every visual style, colour scheme and language.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

#include <qcoro/qcorotask.h>

#include "model/records/track.h"
#include "shell/theme/theme.h"

namespace zuvo::app {
class ProjectModel;
}

namespace zuvo::app::checks {

inline constexpr std::int64_t kConceptPlayhead = 52000;

// The demo tracks over the files in `fixtures` (folder, "/" and the name).
std::vector<Track> demoTracks(const QString& fixtures);

// A signed 64-bit integer written with an optional sign and digits only;
// 0 for anything else (absent, empty, "abc", out of range).
std::int64_t offsetFromText(const std::optional<QString>& text);

// "zuvo_<style>_<scheme>_<lang>.png" in `folder`, joined as texts.
QString conceptFileName(const QString& folder, Direction direction, bool dark, Lang lang);

// Prepares the model as the environment says (ZUVO_FIXTURES, ZUVO_VIDEO,
// ZUVO_VIDEO_OFFSET), then writes the twelve images into `folder`.
QCoro::Task<> renderConcepts(ProjectModel& model, QString folder);

// The command-line mode: the images, then "concepte scrise în " and the
// folder; ends the process with status 0.
[[noreturn]] void runConceptsMode(const QString& folder);

} // namespace zuvo::app::checks
