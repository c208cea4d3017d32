#pragma once
// Reading the engine's standard error: whole lines out of the byte stream,
// and the text kept for the failure report.

#include "model/bridge/engine.h"
#include "model/records/json_fields.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <optional>

namespace zuvo::app {

// Cuts a byte stream at line feeds. A line arrives only when whole, so a line
// written in several pieces, or a letter split between two reads, is joined
// before it is decoded.
class LineSplitter {
public:
    // The complete lines in `bytes` (with what was held back before).
    QByteArrayList feed(const QByteArray& bytes);
    // What is left after the stream ended: a last line without a line feed.
    QByteArrayList finish();

private:
    QByteArray pending_;
};

// The fraction a render job shows from its progress events: that of their
// phases (Engine::fraction) until the engine tells the work done in
// percents, then those alone, which cover the whole render (the tracks'
// phases all come ahead of their work); never a step back.
class RenderProgress {
public:
    explicit RenderProgress(long long tracks) : tracks_(tracks) {}
    // The fraction shown after `event`; none when it is no progress event.
    std::optional<double> read(const Json& event);

private:
    long long tracks_;
    double shown_ = 0;
    bool measured_ = false;
};

// The work a "planned" event tells: {"event":"planned","seconds":S} with
// "original" when the original's render was planned too; none for any
// other line, or one whose figures are not numbers of seconds.
std::optional<PlannedWork> plannedWork(const Json& event);

// Collects the lines of standard error that are neither progress nor
// cache-sweep lines, for the failure report. Keeps at most kMaxChars of other
// text but never drops an error event.
class ErrorText {
public:
    static constexpr qsizetype kMaxChars = 256 * 1024;
    void append(const QString& line);
    const QString& text() const { return text_; }

private:
    QString text_;
    qsizetype chars_ = 0;
};

} // namespace zuvo::app
