// The application's log file: one line per event with time, level, category
// and a per-process session mark. Writing never fails visibly.
//
// Every application library lives in namespace zuvo::app (the engine owns
// zuvo), so that app types such as its own EngineError never meet the
// engine's.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace zuvo::app {

class Log {
public:
    // Appends one line; calls from several threads are serialised.
    static void write(const QString& category, const QString& message);

    // The log file path: $ZUVO_LOG_FILE when set and not empty, otherwise
    // $XDG_STATE_HOME/ZUVO/Logs/ZUVO.log (~/.local/state when unset).
    // Read anew on every call.
    static QString url();

    // Eight lower-case hexadecimal digits, fixed at first use.
    static QString session();

    // Files larger than this are moved to "<url>.1" before the next line.
    static constexpr qint64 kRotateBytes = 5'000'000;

    // What a line names of a flood: the first kNamed of `items` in name
    // order, each shortened (shortName), and how many there are in all when
    // more, so that a line naming thousands stays short.
    static constexpr qsizetype kNamed = 20;
    static QString named(QStringList items);
    // The same for `first`, the first of `count` items already in order.
    static QString named(const QStringList& first, qsizetype count);

    // A name or text taken from a file, as a line shows it: whole up to
    // kNameChars characters; a longer one keeps its first and last
    // characters around a mark that says it was cut and how long it is, so
    // that a line stays short whatever the file holds.
    static constexpr qsizetype kNameChars = 200;
    static QString shortName(const QString& name);
    // The same with room for `chars` characters.
    static QString shortened(const QString& text, qsizetype chars);
    // The same with the mark `mark` gives for the text's length (a
    // window's, in its language).
    static QString shortened(const QString& text, qsizetype chars, const std::function<QString(qsizetype)>& mark);

    // The longest message a line holds, as written (escapes included): a
    // longer one keeps its start and end around the same mark, whatever
    // a caller put in it.
    static constexpr qsizetype kMessageChars = 6000;

    // The line for one event, without the time-dependent parts filled by
    // write(): exposed for tests.
    static QString levelOf(const QString& message);
    static QString escaped(const QString& text);
    static QByteArray formatLine(const QString& isoTimeUtc, const QString& category, const QString& message);
};

} // namespace zuvo::app
