// The lines a later start and the owner say in a hand-over
// (single_instance.h), each ended by a newline.
//
// A start says its version in its first message, {"version":2,"files":[…]};
// the owner answers "ok 2" once it has read it, or "no 2" (it could not read
// it, or it speaks no other version: a start of a later version then speaks
// 2), the start says "go", and the owner answers "done" before it opens the
// files. Earlier versions said no version: their message is the bare list
// of files, answered "ok" or "no". Their owners answer a versioned message
// in their own words without opening anything, so that the answer tells a
// start whom it speaks to: "ok" (an owner that opens the files once it says
// "ok", and closes) or "no" (an owner that opens them at the "go", with or
// without saying "done").
#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <optional>

namespace zuvo::app::hand_over {

inline constexpr int kVersion = 2;
// The longest line either side reads.
inline constexpr qint64 kMaxLineBytes = 1 << 20;

// How an owner speaks, as a start learns it from the answer to its first
// message.
enum class Speaks {
    current,  // this version
    openAtOk, // an earlier version: the bare list; it opens them at its "ok"
    openAtGo, // an earlier version: the bare list; it opens them at the "go"
};

// `files` in batches whose message fits kMaxLineBytes however it is spoken,
// in order; one empty batch for no files.
QList<QStringList> batches(const QStringList& files);

// The message that carries `files` to an owner that speaks `speaks`.
QByteArray message(const QStringList& files, Speaks speaks);

// A start's first message as the owner reads it: the files, or none when it
// cannot be read; whether it said its version.
struct Request {
    std::optional<QStringList> files;
    bool versioned = false;
};
Request readRequest(const QByteArray& line);
// The owner's answer to it.
QByteArray answerTo(const Request& request);

// What the owner's answer to a start's first message says.
enum class Answer {
    taken,   // "ok 2", or "ok" to a bare list
    refused, // "no 2", or "no" to a bare list
    earlierOpensAtOk,
    earlierOpensAtGo,
    unknown, // anything else: as if no owner had answered
};
Answer readAnswer(const QByteArray& line, Speaks spokenAs);

inline const QByteArray kGo = QByteArrayLiteral("go\n");
inline const QByteArray kDone = QByteArrayLiteral("done\n");

} // namespace zuvo::app::hand_over
