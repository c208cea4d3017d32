#pragma once
// What each step of a render costs, for its percents: the engine counts its
// work by these weights (render_work.h), and the application sizes the
// parts of its bar by them too. Constants alone, so that both can take them.

namespace zuvo {

// What the steps of a render cost, in nanoseconds of wall time, so that
// each step's share of the percents is about its share of the time. Each is
// measured in the engine's own renders by `progress_bench --costs`, pinned
// to two cores (taskset -c 0,1): the middle value of four runs of it on a
// shared machine (loads of 11 to 30 on 8 cores). There kScale and kClear
// are below what the renders can tell, and are what those operations took
// timed alone (the finite check and the clearing of a stereo frame);
// kLoudness, kSpeech and kGains are from the first run, the others telling
// them within their noise. The loading's steps run one track to a thread
// and count its samples (a frame of one channel); the steps after it count
// the frames of the mix or of a track placed, on the render's threads.
struct WorkCosts {
    // Before the loading, a byte of a source read for its fingerprint.
    static constexpr double kHash = 1.8;
    // The loading of a track, whatever its frames: its files opened, its
    // cache entry found, the file it is kept in made (one run of `--costs`
    // on two cores of a machine at a load of 6 to 9: 0.29 ms).
    static constexpr double kTrack = 3e5;
    // The loading, a sample of a track:
    static constexpr double kRead = 4.5;       // read from its file at 48 kHz
    static constexpr double kConvert = 8.7;    // converted to 48 kHz from another rate, besides
    static constexpr double kKeep = 1.7;       // kept in a file until it is placed
    static constexpr double kChainPass = 1.1;  // handed through the clean-up chain, whatever its stages
    static constexpr double kHighpass = 2.3;   // through each stage that is on
    static constexpr double kCompressor = 28.0;
    static constexpr double kVoiceSpace = 2.3;
    static constexpr double kPeakControl = 5.8;
    static constexpr double kClean = 192.0;     // through the denoiser
    static constexpr double kEntryRead = 2.9;  // read from a cache entry and proven
    static constexpr double kEntryWrite = 6.0;  // written to a cache entry
    // The denoiser made ready for a channel count, once a render.
    static constexpr double kReady = 590e6;
    // After it, a frame:
    static constexpr double kFresh = 17.0;     // of fresh memory for the mix or a stem
    static constexpr double kPlace = 11.0;    // of a track added to the mix or a bus
    static constexpr double kMeasure = 18.0;  // loudness and true peak
    static constexpr double kLoudness = 4.0;  // loudness alone
    static constexpr double kSpeech = 25.0;   // speech detection and the ducking curve
    static constexpr double kScale = 0.4;     // a gain over the mix
    static constexpr double kLimit = 120.0;   // one pass of the true-peak limiter
    static constexpr double kWrite = 3.0;    // of a stereo float file (the mix, a stem) written
    static constexpr double kRemake = 12.0;   // of a track placed again to make its stem
    static constexpr double kClear = 0.5;     // of a stem made again, cleared around its track
    static constexpr double kGains = 1.5;     // the master bus's gains on a stem made again
    static constexpr double kPeaks = 6.5;     // a stem's peak table figures
    static constexpr double kWave = 20.0;      // a stem's waveform file worked out
    static constexpr double kRelease = 0.9;   // a track kept in a file let go: its room given back
    // An output file made, whatever its frames: opened, closed and named.
    static constexpr double kFile = 4e6;
};

} // namespace zuvo
