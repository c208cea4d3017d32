#pragma once
// Progress events of a render: one compact JSON line each on standard error.

#include "core/work_costs.h"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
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

// The render's work as planned before it begins, in seconds by the costs
// of the machine it runs on; with `original`, that of the same render as
// the original mix (original_request, render_work.h).
struct ProgressPlanned {
    double seconds = 0.0;
    std::optional<double> original;
};

using Progress = std::variant<ProgressStarted, ProgressTrack, ProgressWork, ProgressFinished, ProgressPlanned>;
using ProgressFn = std::function<void(const Progress&)>;

// {"event":"started","tracks":3}, {"event":"track","index":0,"id":"d1",
// "phase":"read"}, {"event":"progress","percent":42},
// {"event":"finished","samples":960000},
// {"event":"planned","seconds":12.5,"original":3.25}; no line feed.
std::string progress_line(const Progress& event);

// Told of a step's work as it is done; `more` is work found that was not
// planned (another pass of the limiter).
struct WorkFn {
    std::function<void(const Work& work)> done;
    std::function<void(const Work& work)> more;

    void did(const Work& work) const {
        if (done)
            done(work);
    }
    void did(WorkKind kind, double amount) const { did(Work(kind, amount)); }
    void found(const Work& work) const {
        if (more)
            more(work);
    }
};

// The percents of a whole render from its work. Each kind of work is timed
// as it is told: what it has taken a unit so far, weighed against what its
// cost says (a nanosecond a unit of cost) as long as it has taken little
// time, foretells what the work left of that kind takes. Each piece told
// moves the percents by its share of the time left so foretold, so that a
// kind that costs more or less here than its weight says stops pulling
// them ahead or behind. They
// are planned from estimates; once the tracks are loaded, and whenever work
// is found, the work left is planned again. They never step back and reach
// 100 at finish(). Every event goes on through `told`, one at a time, from
// any thread.
class RenderMeter {
public:
    // Seconds from any moment on; a steady clock unless given.
    using Clock = std::function<double()>;

    RenderMeter(ProgressFn told, const WorkCosts& costs, Clock clock = {});

    // Passes an event on.
    void tell(const Progress& event);
    // `left` is the work left.
    void replan(const Work& left);
    // The seconds the work left is foretold to take.
    double seconds_left();
    // The first work told, done or not, tells 0.
    WorkFn work();
    // The render's work is done: 100.
    void finish();

private:
    void done(const Work& work);
    void more(const Work& work);
    // With lock_ held: the seconds a unit of kind k is foretold to take,
    // those of the work left, and telling the percent.
    double rate(std::size_t k) const;
    double foretold() const;
    void show();

    std::mutex lock_;
    ProgressFn told_;
    WorkCosts costs_;
    Clock clock_;
    double last_ = 0.0;
    // The work left; each kind's seconds and amount told so far.
    Work left_;
    std::array<double, kWorkKinds> seconds_{}, amounts_{};
    double value_ = 0.0;
    std::uint64_t percent_ = 0;
    bool begun_ = false, finished_ = false;
};

} // namespace zuvo
