/*
 * Reads a video's facts and takes single stills, each call with a reader of its own, so calls
 * share no reader. The static functions do the work on the calling thread; the coroutines run them
 * through QtConcurrent and resume with the result.
 */
#include "video/monitor/ffmpeg_backend.h"

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "video/monitor/video_reader.h"

namespace zuvo::app {

namespace {
const QSize kStillBound(1280, 1280);
}

VideoFacts FfmpegBackend::probeNow(const QString& path) {
    VideoReader reader;
    return reader.open(path);
}

std::optional<QImage> FfmpegBackend::stillNow(const QString& path, double seconds) {
    VideoReader reader;
    if (reader.open(path).outcome != VideoFacts::Outcome::Ok) return std::nullopt;
    // An error and any step that brings no frame both give no still.
    if (const VideoReader::Stepped step = reader.seekCovering(seconds); !step || *step != VideoReader::Step::Frame)
        return std::nullopt;
    QImage image = reader.image(kStillBound);
    if (image.isNull()) return std::nullopt;
    return image;
}

QCoro::Task<VideoFacts> FfmpegBackend::probe(QString path) {
    // The future is a variable: a temporary in a co_await is destroyed twice by GCC 12.
    QFuture<VideoFacts> facts = QtConcurrent::run([path] { return probeNow(path); });
    co_return co_await facts;
}

QCoro::Task<std::optional<QImage>> FfmpegBackend::still(QString path, double seconds) {
    QFuture<std::optional<QImage>> image = QtConcurrent::run([path, seconds] { return stillNow(path, seconds); });
    co_return co_await image;
}

} // namespace zuvo::app
