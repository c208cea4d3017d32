#pragma once
// What the video monitor asks of a player: open one file, report when its
// first frame is there or when it can no longer be read, run at a rate,
// seek exactly. Every call and every callback is on the main thread.

#include <cmath>
#include <functional>
#include <limits>

#include <QString>

namespace zuvo::app {

class VideoPlayer {
public:
    // `generation` is the load's number, handed back with its status.
    using StatusHandler = std::function<void(int generation, bool ready, const QString& error)>;

    virtual ~VideoPlayer() = default;

    // Opens `path` as the current item; the status comes later through the
    // handler: ready once the first frame is decoded, or failed.
    virtual void open(const QString& path, int generation) = 0;
    // Pauses and drops the current item.
    virtual void close() = 0;
    virtual bool hasItem() const = 0;
    // The media time of the picture in seconds; NaN without an item.
    virtual double currentTime() const = 0;
    // 0 is paused.
    virtual float rate() const = 0;
    virtual void setRate(float rate) = 0;
    // An exact seek; `done` runs once the frame covering `seconds` is shown,
    // or when a later seek interrupted this one.
    virtual void seek(double seconds, std::function<void()> done) = 0;

    // The player decodes no sound: it is muted at volume 0 and every audio
    // stream of its item counts as switched off.
    bool muted() const { return true; }
    float volume() const { return 0; }
    struct AudioOff {
        int off = 0;
        int total = 0;
    };
    virtual AudioOff audioTracksDisabled() const = 0;

    void setStatusHandler(StatusHandler handler) { status_ = std::move(handler); }

protected:
    void reportStatus(int generation, bool ready, const QString& error) {
        if (status_) status_(generation, ready, error);
    }

private:
    StatusHandler status_;
};

inline constexpr double kNoTime = std::numeric_limits<double>::quiet_NaN();

} // namespace zuvo::app
