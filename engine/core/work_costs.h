#pragma once
// What each step of a render costs, for its percents (render_work.h): the
// weights measured on one machine, the kinds of work a render tells, and
// amounts of work by kind.

#include <array>
#include <cstddef>
#include <cstdint>

namespace zuvo {

// The kinds of work a render tells once its tracks are loaded, each by its
// frames (File by files), and the two it tells before, Hash and Load, in
// their planned wall time: each kind is timed on its own as it runs.
enum class WorkKind : std::uint8_t {
    Hash,  // the sources' fingerprints
    Load,  // the tracks' loading
    Fresh, // fresh memory for the mix or a stem
    Place, // a track added to the mix or a bus
    Scale, // a gain over the mix
    Measure,
    Loudness,
    Speech,
    Limit,
    Write,
    Remake,
    Clear,
    Gains,
    Peaks,
    Wave,
    Release,
    File,
};
inline constexpr std::size_t kWorkKinds = static_cast<std::size_t>(WorkKind::File) + 1;

// What the steps of a render cost, in nanoseconds of wall time, so that
// each step's share of the percents is about its share of the time. The
// defaults are measured in the engine's own renders by `progress_bench
// --costs`, pinned to two cores (taskset -c 6,7) of an 8-core machine
// whose true-peak interpolator runs its AVX2 clone; a render takes them
// scaled by the machine it runs on (work_calibration.h). The loading's
// steps run one track to a thread and count its samples (a frame of one
// channel); the steps after it count the frames of the mix or of a track
// placed, on the render's threads.
struct WorkCosts {
    // Before the loading, a byte of a source read for its fingerprint.
    double hash = 1.8;
    // The loading of a track, whatever its frames: its files opened, its
    // cache entry found, the file it is kept in made.
    double track = 3e5;
    // The loading, a sample of a track:
    double read = 4.5;        // read from its file at 48 kHz
    double convert = 8.7;     // converted to 48 kHz from another rate, besides
    double keep = 1.7;        // kept in a file until it is placed
    double chain_pass = 1.1;  // handed through the clean-up chain, whatever its stages
    double highpass = 2.3;    // through each stage that is on
    double compressor = 28.0;
    double voice_space = 2.3;
    double peak_control = 5.8;
    double clean = 192.0;      // through the denoiser
    double entry_read = 2.9;   // read from a cache entry and proven
    double entry_write = 6.0;  // written to a cache entry
    // The denoiser made ready for a channel count, once a render.
    double ready = 590e6;
    // After it, a frame:
    double fresh = 17.0;    // of fresh memory for the mix or a stem
    double place = 11.0;    // of a track added to the mix or a bus
    double measure = 18.0;  // loudness and true peak
    double loudness = 4.0;  // loudness alone
    double speech = 25.0;   // speech detection and the ducking curve
    double scale = 0.4;     // a gain over the mix
    double limit = 120.0;   // one pass of the true-peak limiter
    double write = 3.0;     // of a stereo float file (the mix, a stem) written
    double remake = 12.0;   // of a track placed again to make its stem
    double clear = 0.5;     // of a stem made again, cleared around its track
    double gains = 1.5;     // the master bus's gains on a stem made again
    double peaks = 6.5;     // a stem's peak table figures
    double wave = 20.0;     // a stem's waveform file worked out
    double release = 0.9;   // a track kept in a file let go: its room given back
    // An output file made, whatever its frames: opened, closed and named.
    double file = 4e6;

    // A unit of `kind`: Hash and Load are told in these costs already.
    double of(WorkKind kind) const;

    bool operator==(const WorkCosts&) const = default;
};

// Amounts of work by kind.
class Work {
public:
    Work() = default;
    Work(WorkKind kind, double amount) { amounts_[index(kind)] = amount; }

    double operator[](WorkKind kind) const { return amounts_[index(kind)]; }
    double& operator[](WorkKind kind) { return amounts_[index(kind)]; }
    Work& operator+=(const Work& other);
    friend Work operator+(Work a, const Work& b) { return a += b; }
    friend Work operator*(double k, Work w);
    bool operator==(const Work&) const = default;

    // What it costs in all, in WorkCosts' units.
    double units(const WorkCosts& costs) const;

    static std::size_t index(WorkKind kind) { return static_cast<std::size_t>(kind); }

private:
    std::array<double, kWorkKinds> amounts_{};
};

} // namespace zuvo
