#pragma once
// Decodes one audio stream of a media file (video containers, AIFF,
// compressed audio: whatever FFmpeg reads) into a 32-bit float WAV file at
// the stream's own rate and channel count. Nothing is resampled or remixed.
//
// Channel order is the order in which FFmpeg's decoder delivers the stream:
// a PCM stream keeps the file's order; a compressed multichannel stream comes
// in FFmpeg's native order for its layout (5.1 as FL FR FC LFE BL BR). Role
// maps and their keys depend on this order.
//
// The output is written under a hidden partial name beside the target
// (".<name>.partial.wav", or the one the caller gives) and renamed over the
// target only when complete, so a failed or cancelled extraction leaves an
// existing target as it was. The partial file is made new: whatever is at
// its name already (a file, a link) is neither replaced nor followed.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include "base/result.h"

namespace zuvo::app {

// The shared cancel switch of running extractions: set by the main thread,
// read by the copy before the first packet, after each one and last before
// the partial file takes the target's name.
struct ExtractFlag {
    std::atomic<bool> cancel{false};
};

struct ExtractedAudio {
    QString url;             // the target, now complete
    std::int64_t frames = 0; // sample frames written
    double rate = 48000;     // the stream's rate; 48000 when it reports none
    int channels = 1;        // 1 to 64
    double startSeconds = 0; // where the stream begins on the file's time line
    bool operator==(const ExtractedAudio&) const = default;
};

class ExtractError {
public:
    // Platform: opening, reading or writing failed in FFmpeg or the file
    // system; the text is theirs.
    enum class Kind { Reader, Writer, NoAudio, Cancelled, Platform };

    static ExtractError reader(const QString& text) { return {Kind::Reader, text}; }
    static ExtractError writer(const QString& text) { return {Kind::Writer, text}; }
    static ExtractError noAudio() { return {Kind::NoAudio, {}}; }
    static ExtractError cancelled() { return {Kind::Cancelled, {}}; }
    static ExtractError platform(const QString& text) { return {Kind::Platform, text}; }
    // No answer yet: the default of an awaited result, platform("?").
    ExtractError() : ExtractError(Kind::Platform, QStringLiteral("?")) {}

    Kind kind() const { return kind_; }
    const QString& text() const { return text_; }
    // "citire: …", "scriere: …", "fără pistă audio", "anulat", or the
    // platform's own text.
    QString description() const;

    bool operator==(const ExtractError&) const = default;

private:
    ExtractError(Kind kind, QString text) : kind_(kind), text_(std::move(text)) {}
    Kind kind_;
    QString text_;
};

using ExtractResult = Result<ExtractedAudio, ExtractError>;

struct ExtractJob {
    QString from;
    QString to;
    int stream = 0;                    // among the file's audio streams, in file order
    std::shared_ptr<ExtractFlag> flag; // cleared when the call begins; a fresh one when null
    // Called on `receiver`'s thread with a fraction in 0..1, at most once per
    // 0.25 s of media and never with a closing 1; dropped once `receiver` is
    // gone.
    QPointer<QObject> receiver;
    std::function<void(double)> progress;
    // The caller cleared the flag once for a request of several streams: a
    // cancel set since then, between streams included, stops this one too.
    bool flagCleared = false;
    // The partial file; partialPath(to) when empty.
    QString partial;
    // Called on the worker thread with the partial file, open, as soon as
    // it is made and before anything is written into it, and once all its
    // bytes are written and flushed, before it is closed and renamed.
    std::function<void(int fd)> made;
    std::function<void(int fd)> written;
};

// Runs the extraction on a worker thread and resumes the caller when it
// ended. The flag is cleared first (unless the caller did), so only a cancel
// set after the call began stops it.
QCoro::Task<ExtractResult> extractAudio(ExtractJob job);
// The same on the calling thread, progress posted as above.
ExtractResult extractAudioNow(const ExtractJob& job);

// The number of audio streams FFmpeg finds; 0 when the file cannot be opened.
int audioStreamCount(const QString& path);

// The partial file of a target: ".<name>.partial.wav" in its folder.
QString partialPath(const QString& target);

} // namespace zuvo::app
