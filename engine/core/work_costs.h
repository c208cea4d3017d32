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
    Place, // a track added to the mix
    Bus,   // a stem added to a bus of the master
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
// whose true-peak interpolator runs its AVX2 clone, shared at a load of 9
// to 11: where a figure was lost in that noise (below zero, or far from
// what its kernel does) it is the kernel's likeness, said beside it. The
// loading's reading, conversion and keeping, the placing and the
// measurement were weighed again on the same machine quiet, by that
// command and by the engine's own timing of each kind (RenderMeter) on
// one and two cores: the loaded figures had the loading some twice too
// dear against the placing and the measurement, which put a short
// render's bar ahead of its time until the loading ended. A render takes
// them scaled by the machine it runs on (work_calibration.h).
// The loading's steps run one track to a thread and count its samples (a
// frame of one channel); the steps after it count the frames of the mix or
// of a track placed, on the render's threads.
struct WorkCosts {
    // Before the loading, a byte of a source read for its fingerprint.
    double hash = 1.9;
    // The loading of a track, whatever its frames: its files opened, its
    // cache entry found, the file it is kept in made.
    double track = 7.3e5;
    // The loading, a sample of a track:
    double read = 2.2;       // read from its file at 48 kHz
    double convert = 9.0;    // converted to 48 kHz from another rate, besides
    double keep = 0.8;       // kept in a file until it is placed
    double chain_pass = 4.0; // handed through the clean-up chain, whatever its stages (with the high-pass, 7)
    double highpass = 3.0;   // through each stage that is on
    double compressor = 56.0;
    double voice_space = 3.0; // a biquad as the high-pass
    double peak_control = 6.9;
    double clean = 387.0;     // through the denoiser
    double entry_read = 7.7;  // read from a cache entry and proven
    double entry_write = 6.6; // written to a cache entry
    // The denoiser made ready for a channel count, once a render.
    double ready = 1e8;
    // After it, a frame:
    double fresh = 2.2;    // of fresh memory for the mix or a stem
    double place = 4.0;    // of a track added to the mix
    double bus = 25.6;     // of a stem added to a bus of the master, read from its track
    double measure = 88.0; // loudness and true peak
    double loudness = 8.0; // loudness alone, twice the other machine's as the compressor is
    double speech = 50.0;  // speech detection and the ducking curve, the same
    double scale = 0.4;    // a gain over the mix
    double limit = 330.0;  // one pass of the true-peak limiter
    double write = 4.2;    // of a stereo float file (the mix, a stem) written
    double remake = 6.1;   // of a track placed again to make its stem
    double clear = 2.0;    // of a stem made again, cleared around its track: a memset's
    double gains = 1.5;    // the master bus's gains on a stem made again
    double peaks = 0.8;    // a stem's peak table figures
    double wave = 5.2;     // a stem's waveform file worked out
    double release = 1.1;  // a track kept in a file let go: its room given back
    // An output file made, whatever its frames: opened, closed and named.
    double file = 1.5e6;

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
