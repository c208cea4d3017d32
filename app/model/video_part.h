#pragma once
// The project's video: its monitor on FFmpeg and the steady clock, as the
// transport sees it, and the running extraction of its sound into tracks.

#include <cstdint>
#include <optional>

#include <QObject>

#include "media/playback/clock.h"
#include "model/video_sync.h"
#include "video/monitor/ffmpeg_backend.h"
#include "video/monitor/video_monitor.h"

namespace zuvo::app::parts {

class Video final : public QObject, public VideoSync {
    Q_OBJECT
public:
    // Monitor: the reference or its state changed. Every assignment is
    // reported, also of an equal value.
    enum class Field { Monitor, Extracting };
    Q_ENUM(Field)

    explicit Video(Settings& settings, QObject* parent = nullptr);

    VideoMonitor& monitor() { return monitor_; }
    const VideoMonitor& monitor() const { return monitor_; }
    FfmpegPlayer& player() { return backend_.ffmpegPlayer(); }

    void sync(std::int64_t samples, bool playing, bool force) override { monitor_.sync(samples, playing, force); }
    void resetStats() override { monitor_.resetStats(); }
    double maxDriftMs() const override { return monitor_.maxDriftMs(); }
    int resyncs() const override { return monitor_.resyncs(); }

    // While the video's sound is extracted into tracks, the fraction done.
    std::optional<double> extracting() const { return extracting_; }
    void setExtracting(std::optional<double> fraction);

signals:
    void changed(zuvo::app::parts::Video::Field field);

private:
    SteadyClock clock_;
    FfmpegBackend backend_;
    VideoMonitor monitor_;
    std::optional<double> extracting_;
};

} // namespace zuvo::app::parts
