#pragma once
// An audio device as the player engine sees it: once started, it asks for
// blocks of interleaved stereo float frames at 48000 Hz until the source says
// it is done or the output is stopped. A real device calls from its own
// thread; the source must not block for long.

#include <functional>

namespace zuvo::app {

class AudioOutput {
public:
    static constexpr int kRateHz = 48000;
    static constexpr int kChannels = 2;

    // Fills `frames` frames at `out`; returns false once nothing more will
    // come (the output then stops by itself).
    using Source = std::function<bool(float* out, int frames)>;

    virtual ~AudioOutput() = default;
    // False when the device cannot start.
    virtual bool start(Source source) = 0;
    virtual void stop() = 0;
    virtual bool running() const = 0;
};

} // namespace zuvo::app
