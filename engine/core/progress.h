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

// What the steps of a render cost, in nanoseconds of wall time, so that
// each step's share of the percents is about its share of the time. The
// loading's steps run one track to a thread and count its samples (a frame
// of one channel); the steps after it count the frames of the mix or of a
// track placed, on the render's threads, and the files written their bytes.
struct WorkCosts {
    // The loading, a sample of a track:
    static constexpr double kRead = 30.0;      // read from its file and converted to 48 kHz
    static constexpr double kKeep = 12.0;      // kept in a file until it is placed
    static constexpr double kStages = 70.0;    // through the clean-up chain's stages but the denoiser
    static constexpr double kClean = 300.0;    // through the denoiser
    static constexpr double kEntryRead = 30.0; // read from a cache entry and proven
    static constexpr double kEntryWrite = 5.0; // written to a cache entry
    // The denoiser made ready for a channel count, once a render.
    static constexpr double kReady = 250e6;
    // After it, a frame:
    static constexpr double kPlace = 14.0;    // of a track added to the mix or a bus
    static constexpr double kMeasure = 16.0;  // loudness and true peak
    static constexpr double kLoudness = 6.0;  // loudness alone
    static constexpr double kSpeech = 12.0;   // speech detection and the ducking curve
    static constexpr double kScale = 2.0;     // a gain over the mix
    static constexpr double kLimit = 130.0;   // one pass of the true-peak limiter
    static constexpr double kRemake = 15.0;   // of a track placed again to make its stem
    static constexpr double kClear = 1.5;     // of a stem made again, cleared around its track
    static constexpr double kGains = 3.0;     // the master bus's gains on a stem made again
    static constexpr double kPeaks = 0.7;     // a stem's peak table figures
    static constexpr double kWave = 8.0;      // a stem's waveform file worked out
    static constexpr double kRelease = 1.5;   // a track kept in a file let go: its room given back
    // A byte of an output file written.
    static constexpr double kFileByte = 1.3;
    // A frame of a stereo float file (the mix, a stem) written.
    static constexpr double kWrite = 8.0 * kFileByte;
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
