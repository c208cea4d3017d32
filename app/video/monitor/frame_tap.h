#pragma once
// The frames a player shows, handed from the main thread to another one:
// the newest frame, its media time and the clock time it was shown at.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <QImage>

namespace zuvo::app {

class FfmpegPlayer;

class FrameTap {
public:
    struct Frame {
        QImage image; // 32-bit, B G R A in memory
        double mediaSeconds = 0;
        std::int64_t shownNs = 0; // on the player's clock
        std::uint64_t serial = 0; // 1 for the first frame offered
    };

    // Main thread: a frame was shown.
    void offer(const QImage& image, double mediaSeconds, std::int64_t shownNs);
    // Any thread: the newest frame when it came after the one numbered `serial`.
    std::optional<Frame> newerThan(std::uint64_t serial) const;

private:
    mutable std::mutex m_;
    Frame latest_;
};

// Offers every frame `player` shows to `tap` while it lives, then hands the
// player's hook back as it was. Main thread only.
class FrameTapHook {
public:
    FrameTapHook(FfmpegPlayer& player, std::shared_ptr<FrameTap> tap);
    ~FrameTapHook();
    FrameTapHook(const FrameTapHook&) = delete;
    FrameTapHook& operator=(const FrameTapHook&) = delete;

private:
    FfmpegPlayer& player_;
    std::function<void(const QImage&, double, std::int64_t)> previous_;
};

} // namespace zuvo::app
