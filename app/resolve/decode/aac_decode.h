#pragma once
// Our own decode of the first audio stream of an AAC file, kept apart from
// the general extraction so that the import can fall back to that one when
// this fails. Blocks of 32768 frames are written behind the 58-byte header
// of a hidden ".<name>.partial.wav" beside the target, which is moved onto
// the target only when complete and removed on every failure.

#include <cstdint>
#include <functional>
#include <memory>

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include "video/extract/extract_audio.h"

namespace zuvo::app {

struct AacJob {
    QString from;
    QString to;
    // Read before the first block and after each one; never cleared here.
    std::shared_ptr<ExtractFlag> flag;
    // Called on `receiver`'s thread with a fraction in 0..1, in steps of
    // more than 2 %; dropped once `receiver` is gone.
    QPointer<QObject> receiver;
    std::function<void(double)> progress;
    // The sample data may not pass this many bytes: the header's sizes are
    // 32-bit fields.
    std::uint64_t maxDataBytes = 0xFFFFFFFFull - 50;
};

// The first audio stream's codec is AAC (any profile FFmpeg decodes under
// that id). No audio stream or a file that does not open gives false.
bool isAAC(const QString& path);

// Decodes on the calling thread. The result's start is the stream's start
// as the extraction counts it plus what lies before the presentation start
// (stream_origin.h).
ExtractResult decodeAacNow(const AacJob& job);
// The same on a worker thread.
QCoro::Task<ExtractResult> decodeAac(AacJob job);

} // namespace zuvo::app
