#pragma once
// References a project keeps to things outside its tracks: the reference
// video and the Resolve timeline the edit came from. Both are saved in the
// project and session files; optional fields are left out when absent.

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>

#include "base/samples.h"
#include "model/records/json_fields.h"

namespace zuvo::app {

struct VideoRef {
    QString path;                   // absolute path of the video file
    std::int64_t offsetSamples = 0; // timeline sample of the video's time 0

    bool operator==(const VideoRef&) const = default;
    Json toJson() const;
    // Both keys required.
    static Decoded<VideoRef> fromJson(const Json& v);
};

// A Resolve timeline's frame rate that places clips in samples: a frame
// lasts a sample at least (48000 frames a second at most) and an edit runs
// at one frame a second at least.
bool frameRateInRange(double fps);

struct ResolveRef {
    QString project;
    QString timeline;
    QString startTimecode;
    double frameRate = 24;
    std::int64_t frames = 0;
    std::optional<std::int64_t> originFrame; // record frame of timeline sample 0
    std::optional<QString> handoffID;
    std::optional<QString> returnDir;
    std::optional<std::int64_t> rangeIn;
    std::optional<std::int64_t> rangeOut;
    std::optional<QString> destProjectID;
    std::optional<QString> destTimelineID;
    std::optional<QString> stateDir;
    std::optional<std::vector<std::int64_t>> imported; // six counts of the edit import

    bool operator==(const ResolveRef&) const = default;
    Json toJson() const;
    // The first five keys required.
    static Decoded<ResolveRef> fromJson(const Json& v);
};

} // namespace zuvo::app
