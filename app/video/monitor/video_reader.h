#pragma once
// One video stream of a file decoded frame by frame with FFmpeg: its facts,
// the next frame, an exact seek, and a frame as an upright QImage scaled to
// fit a size. Used by one thread at a time.

#include <cstdint>
#include <functional>

#include <QImage>
#include <QSize>
#include <QString>

#include "base/result.h"
#include "video/extract/media_input.h"
#include "video/monitor/video_backend.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace zuvo::app {

struct DecodedFrame {
    double pts = 0; // media seconds
    QImage image;
};

class VideoReader {
public:
    VideoReader();
    ~VideoReader();
    VideoReader(const VideoReader&) = delete;
    VideoReader& operator=(const VideoReader&) = delete;

    // Opens the file and its first video stream's decoder; the outcome and
    // the facts. Only an Ok reader decodes.
    VideoFacts open(const QString& path);

    enum class Step { Frame, End };
    // A step, or FFmpeg's reason why decoding failed.
    using Stepped = Result<Step, QString>;
    // Decodes the next frame into the reader's current frame.
    Stepped next();
    // Exact seek: the keyframe at or before `seconds`, then forward to the
    // frame that covers it, which becomes the current frame. `interrupted`
    // is asked between frames; true stops the seek (returns End).
    Stepped seekCovering(double seconds, const std::function<bool()>& interrupted = {});

    // The current frame's media time in seconds.
    double pts() const { return pts_; }
    // The current frame, turned upright and scaled to fit inside `bound`
    // (an empty bound keeps the stream's size).
    QImage image(QSize bound);
    double frameSeconds() const { return 1.0 / fps_; }
    // Degrees the picture turns clockwise to stand upright.
    int rotation() const { return rotation_; }

private:
    int receive();
    MediaInput in_;
    int stream_ = -1;
    AVCodecContext* ctx_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVFrame* pending_ = nullptr; // decoded past a seek's target, shown next
    double pendingPts_ = 0;
    AVPacket* packet_ = nullptr;
    SwsContext* sws_ = nullptr;
    double timeBase_ = 0;
    double fps_ = 25;
    double pts_ = 0;
    int rotation_ = 0;
    bool draining_ = false;
};

// The upright size of a w × h picture turned by `rotation` degrees.
QSize uprightSize(QSize stored, int rotation);
// `size` scaled to fit inside `bound`, keeping its aspect; an empty bound
// keeps it.
QSize fitInside(QSize size, QSize bound);

} // namespace zuvo::app
