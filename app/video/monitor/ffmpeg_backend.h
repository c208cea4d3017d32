#pragma once
// The application's video backend: FFmpeg probes and stills on a worker
// thread, and the FFmpeg player.

#include "video/monitor/ffmpeg_player.h"
#include "video/monitor/video_backend.h"

namespace zuvo::app {

class FfmpegBackend final : public VideoBackend {
public:
    // `clock` must outlive the backend.
    explicit FfmpegBackend(const Clock& clock) : player_(clock) {}

    QCoro::Task<VideoFacts> probe(QString path) override;
    QCoro::Task<std::optional<QImage>> still(QString path, double seconds) override;
    VideoPlayer& player() override { return player_; }
    FfmpegPlayer& ffmpegPlayer() { return player_; }

    // The same on the calling thread.
    static VideoFacts probeNow(const QString& path);
    static std::optional<QImage> stillNow(const QString& path, double seconds);

private:
    FfmpegPlayer player_;
};

} // namespace zuvo::app
