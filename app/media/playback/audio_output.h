#pragma once
// An audio device as the player engine sees it: once started, it asks for
// blocks of interleaved stereo float frames at the project rate until the source says
// it is done or the output is stopped. A real device calls from its own
// thread; the source must not block, allocate or log.

#include <cstdint>
#include <functional>

namespace zuvo::app {

class AudioOutput {
public:
    static constexpr int kChannels = 2;

    // Fills `frames` frames at `out` (zeroed by the output). `queuedFrames`
    // are the frames handed out, these included, that the listener has not
    // heard yet once this call returns.
    // Returns false once nothing more will come (the output then stops by
    // itself once the queued frames are heard).
    using Source = std::function<bool(float* out, int frames, std::int64_t queuedFrames)>;

    virtual ~AudioOutput() = default;
    // False when the device cannot start.
    virtual bool start(Source source) = 0;
    // Stops at once; frames still queued are dropped, not played out.
    virtual void stop() = 0;
    // True from a successful start until stop(), the end of the source, or
    // the device going away.
    virtual bool running() const = 0;
    // The latency the device reports for its stream, in seconds; 0 without one.
    virtual double reportedLatencySeconds() const { return 0; }
    // Blocks the device had to play without data, since the output was made.
    virtual std::int64_t underflows() const { return 0; }
};

} // namespace zuvo::app
