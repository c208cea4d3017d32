#pragma once
// The video player: one decode thread per item fills a short queue of
// frames ahead; the main thread shows the frame whose time has come on a
// presentation clock, media time at the anchor + elapsed time × rate, the
// elapsed time read from a Clock. No sound is decoded.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <QImage>
#include <QObject>
#include <QSize>
#include <QTimer>

#include "video/monitor/video_player.h"

namespace zuvo::app {

class Clock;

class FfmpegPlayer final : public QObject, public VideoPlayer {
    Q_OBJECT
public:
    // `clock` must outlive the player.
    explicit FfmpegPlayer(const Clock& clock, QObject* parent = nullptr);
    ~FfmpegPlayer() override;

    void open(const QString& path, int generation) override;
    void close() override;
    bool hasItem() const override { return item_ != nullptr; }
    double currentTime() const override;
    float rate() const override { return rate_; }
    void setRate(float rate) override;
    void seek(double seconds, std::function<void()> done) override;
    AudioOff audioTracksDisabled() const override;

    // The largest picture the views need; later frames fit inside it.
    void setTargetSize(QSize size);
    // Shows the newest frame whose time has come. A timer calls it while
    // the player runs; tests driving a FakeClock call it themselves.
    void present();
    // The frame on screen and its media time.
    const QImage& frame() const { return frame_; }
    double frameTime() const { return frameTime_; }
    // Frames decoded by the current item, for the benchmark.
    std::int64_t framesDecoded() const;

    // Every shown frame: the image, its media time, the clock time it was shown at.
    std::function<void(const QImage&, double, std::int64_t)> onFrameShown;

signals:
    void frameChanged();

private:
    struct Item;
    void worker(std::shared_ptr<Item> item);
    void post(const std::shared_ptr<Item>& item, std::function<void()> fn);
    void show(QImage image, double pts);
    void anchor(double media);

    const Clock& clock_;
    std::shared_ptr<Item> item_;
    QTimer timer_;
    float rate_ = 0;
    double anchorMedia_ = 0;
    std::int64_t anchorNs_ = 0;
    QImage frame_;
    double frameTime_ = kNoTime;
    QSize target_;
    std::map<int, std::function<void()>> seeks_; // seek id -> completion
    int lastSeek_ = 0;
};

} // namespace zuvo::app
