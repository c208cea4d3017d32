#pragma once
// What the render tests share: source files written into a folder, the
// tracks and requests over them, and a render that keeps its progress lines.

#include "core/contract.h"
#include "core/progress.h"
#include "core/timeline.h"
#include "core/wav.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zuvo::test {

// Writes `audio` as a float WAV file at `path`; returns the path.
inline std::string write_source(const std::filesystem::path& path, const Audio& audio) {
    EXPECT_TRUE(write_wav_f32(path, audio).ok()) << path;
    return path.string();
}

// A track of the file at `path`, placed at `start`.
inline TrackSpec track_spec(const std::string& id, const std::string& path, std::int64_t start = 0,
                            Role role = Role::Unassigned) {
    TrackSpec t;
    t.id = id;
    t.path = path;
    t.role = role;
    t.start_sample = start;
    return t;
}

// A request of this contract over `tracks`.
inline RenderRequest render_request(std::vector<TrackSpec> tracks) {
    RenderRequest r;
    r.contract = std::string(kContractTag);
    r.tracks = std::move(tracks);
    return r;
}

// Renders `request`; its progress lines replace what `events` held, but for
// the work planned and done, whose figures are the machine's and whose place
// among the others depends on how the workers run.
inline Result<RenderOutput> render_recording(const RenderRequest& request, std::vector<std::string>& events,
                                             const CancelToken& cancel = {}) {
    events.clear();
    return render(request, cancel, [&events](const Progress& p) {
        if (!std::holds_alternative<ProgressWork>(p) && !std::holds_alternative<ProgressPlanned>(p))
            events.push_back(progress_line(p));
    });
}

} // namespace zuvo::test
