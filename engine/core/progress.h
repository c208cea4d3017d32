#pragma once
// Progress events of a render: one compact JSON line each on standard error.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

namespace zuvo {

struct ProgressStarted {
    std::uint64_t tracks = 0;
};

struct ProgressTrack {
    std::uint64_t index = 0;
    std::string id;
    std::string_view phase; // "read", "resample", "chain", "place", "master"
};

// How much of the tracks' reading, conversion and clean-up chains is done,
// in whole percents: given at 0 before the first track is read, then as it
// grows.
struct ProgressWork {
    std::uint64_t percent = 0;
};

struct ProgressFinished {
    std::uint64_t samples = 0;
};

using Progress = std::variant<ProgressStarted, ProgressTrack, ProgressWork, ProgressFinished>;
using ProgressFn = std::function<void(const Progress&)>;

// {"event":"started","tracks":3}, {"event":"track","index":0,"id":"d1",
// "phase":"read"}, {"event":"progress","percent":42},
// {"event":"finished","samples":960000}; no line feed.
std::string progress_line(const Progress& event);

} // namespace zuvo
