#pragma once
// Progress events of a render: one compact JSON line each on standard error.

#include "core/work_costs.h"

#include <cstdint>
#include <functional>
#include <mutex>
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

// How much of the render is done, in whole percents: given at 0 before the
// first track is read, then as it grows, 100 just before "finished", once
// the outputs are written too.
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

// Told of a step's work as it is done, in WorkCosts' units; `more` is work
// found that was not planned (another pass of the limiter).
struct WorkFn {
    std::function<void(double units)> done;
    std::function<void(double units)> more;

    void did(double units) const {
        if (done)
            done(units);
    }
    void found(double units) const {
        if (more)
            more(units);
    }
};

// The percents of a whole render from its work, each unit of work moving
// them alike. They are planned from estimates; once the tracks are loaded,
// and whenever work is found, what is left of the percents is shared out
// over the work that is left, so that they never stand while work is done,
// never step back and reach 100 at finish(). Every event goes on through
// `told`, one at a time, from any thread.
class RenderMeter {
public:
    RenderMeter(ProgressFn told, double units);

    // Passes an event on.
    void tell(const Progress& event);
    // The tracks are loaded; `units` of work are left.
    void replan(double units);
    // The first work told, done or not, tells 0.
    WorkFn work();
    // The render's work is done: 100.
    void finish();

private:
    void done(double units);
    void more(double units);
    // With lock_ held: the percent the work done stands for, and telling it.
    double shown() const;
    void show();

    std::mutex lock_;
    ProgressFn told_;
    // The percent shown at the last plan, the units it left, and the units
    // done since.
    double base_ = 0.0, left_ = 0.0, since_ = 0.0;
    std::uint64_t percent_ = 0;
    bool begun_ = false, finished_ = false;
};

} // namespace zuvo
