#pragma once
// The facts of a video file and its first picture, found away from the main
// thread, and the player that shows it.

#include <optional>

#include <QImage>
#include <QSize>
#include <QString>

#include <qcoro/qcorotask.h>

namespace zuvo::app {

class VideoPlayer;

struct VideoFacts {
    enum class Outcome {
        Ok,
        OpenFailed,  // the container cannot be read; `error` says why
        NoTrack,     // no video stream (cover art does not count)
        NotPlayable, // a video stream without a usable decoder
    };
    Outcome outcome = Outcome::OpenFailed;
    QString error;
    QSize displaySize{16, 9}; // upright: turned by the display matrix
    double fps = 25;
    double duration = 0; // seconds; 0 when unknown
    int audioStreams = 0;
};

class VideoBackend {
public:
    virtual ~VideoBackend() = default;
    // Resume on the main thread.
    virtual QCoro::Task<VideoFacts> probe(QString path) = 0;
    // The picture at `seconds`, upright, at most 1280 pixels on each side.
    virtual QCoro::Task<std::optional<QImage>> still(QString path, double seconds) = 0;
    virtual VideoPlayer& player() = 0;
};

} // namespace zuvo::app
