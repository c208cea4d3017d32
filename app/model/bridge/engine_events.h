#pragma once
// Reading the engine's standard error: whole lines out of the byte stream,
// and the text kept for the failure report.

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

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
