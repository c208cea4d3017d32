#pragma once
// Progress events of a render: one compact JSON line each on standard error.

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
// the outputs are written too. The
// track loading tells its own work this way too; RenderMeter makes it a
// share of the whole.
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

// What the steps of a render cost, in nanoseconds of wall time per frame
// on an eight-core machine, so that each step's share of the percents is
// about its share of the time. The loading counts a track's source frames,
// placing the frames placed, the master bus, the measurement and the
// outputs the mix's.
struct WorkCosts {
    static constexpr double kRead = 4.0;      // a track read and converted
    static constexpr double kChain = 70.0;    // a clean-up chain without the denoiser
    static constexpr double kClean = 260.0;   // a clean-up chain with the denoiser
    static constexpr double kPlace = 2.0;     // a track added to the mix or a bus
    static constexpr double kMeasure = 35.0;  // loudness and true peak
    static constexpr double kLoudness = 6.0;  // loudness alone
    static constexpr double kSpeech = 12.0;   // speech detection and the ducking curve
    static constexpr double kScale = 2.0;     // a gain over the mix
    static constexpr double kLimit = 320.0;   // one pass of the true-peak limiter
    static constexpr double kWrite = 4.0;     // a stereo float file written
    static constexpr double kRemake = 0.6;    // a stem made again from its kept track
    static constexpr double kGains = 1.0;     // the master bus's gains on a stem made again
    static constexpr double kPeaks = 0.3;     // a stem's peak table figures
    static constexpr double kWave = 1.2;      // a stem's waveform file
    static constexpr double kRelease = 1.5;   // a track kept in a file let go: its room given back
};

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

// The percents of a whole render: the track loading's own percents become
// its share, and the work done after it (placing, the master bus or the
// measurement of the mix) the rest, each unit of work moving them alike.
// The loading's share is planned from estimates; once the tracks are
// loaded, and whenever work is found, what is left of the percents is
// shared out over the work that is left, so that they never stand while
// work is done, never step back and reach 100 at finish(). Every event
// goes on through `told`, one at a time, from any thread.
class RenderMeter {
public:
    RenderMeter(ProgressFn told, double loading_units, double rest_units);

    // The loading's events: its percents taken as its share, the others
    // passed on.
    void tell(const Progress& event);
    // The tracks are loaded; `units` of work are left.
    void replan(double units);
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
    const double loading_units_;
    double loading_done_ = 0.0;
    // The percent shown at the last plan, the units it left, and the units
    // done since.
    double base_ = 0.0, left_ = 0.0, since_ = 0.0;
    std::uint64_t percent_ = 0;
    bool begun_ = false, finished_ = false;
};

} // namespace zuvo
