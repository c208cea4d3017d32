#pragma once
// What the transport asks of the video monitor: follow the audio position,
// and the drift figures of a playback. NoVideo stands in while no monitor is
// attached: there is nothing to follow and no drift.

#include <cstdint>

namespace zuvo::app {

class VideoSync {
public:
    virtual ~VideoSync() = default;
    // `samples` is the timeline position; `force` moves the picture even
    // when it is close enough.
    virtual void sync(std::int64_t samples, bool playing, bool force) = 0;
    virtual void resetStats() = 0;
    virtual double maxDriftMs() const = 0;
    virtual int resyncs() const = 0;
};

class NoVideo final : public VideoSync {
public:
    void sync(std::int64_t, bool, bool) override {}
    void resetStats() override {}
    double maxDriftMs() const override { return 0; }
    int resyncs() const override { return 0; }
};

} // namespace zuvo::app
