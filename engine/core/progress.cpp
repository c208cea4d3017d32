#include "core/progress.h"

#include "core/json_writer.h"

namespace zuvo {

std::string progress_line(const Progress& event) {
    JsonValue out = JsonValue::object();
    if (const auto* started = std::get_if<ProgressStarted>(&event)) {
        out.set("event", "started");
        out.set("tracks", started->tracks);
    } else if (const auto* track = std::get_if<ProgressTrack>(&event)) {
        out.set("event", "track");
        out.set("index", track->index);
        out.set("id", track->id);
        out.set("phase", track->phase);
    } else if (const auto* work = std::get_if<ProgressWork>(&event)) {
        out.set("event", "progress");
        out.set("percent", work->percent);
    } else if (const auto* finished = std::get_if<ProgressFinished>(&event)) {
        out.set("event", "finished");
        out.set("samples", finished->samples);
    }
    return to_json_compact(out);
}

} // namespace zuvo
