#pragma once
// The files exchanged with the ZUVO window in Resolve around a send: the
// destination check ("check_request.json" answered by "status.json") and the
// acknowledgement ("ack.json" in the return folder).

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "model/records/project_refs.h"
#include "resolve/send/send_clock.h"
#include "shell/core/lang.h"

namespace zuvo::app {

struct ZuvoSet {
    QString stamp;
    bool intact = false;
    QStringList tracks;
    bool operator==(const ZuvoSet&) const = default;
};

struct DestCheck {
    bool ok = false;
    QString reason;
    QString source;
    QString dest;
    QString identity;
    QString kind;
    QString project;
    QString timeline;
    std::vector<ZuvoSet> sets;
    bool operator==(const DestCheck&) const = default;
};

// The hand-off's state folder; the derived one only when it exists. Empty for
// none; a relative folder counts as none.
QString sendStateDir(const ResolveRef& ref);

// The compact request object.
QByteArray checkRequestJson(const QString& id, const QString& handoff, const QDateTime& at);

// The answer to request `id`, or nothing when `bytes` is not one yet.
std::optional<DestCheck> parseStatus(const QByteArray& bytes, const QString& id);

// "destinație: OK — sursă … → …: reason".
QString destLogLine(const DestCheck& check);

// Reads a regular file of at most 1 MiB; nothing otherwise.
std::optional<QByteArray> readAnswerFile(const QString& path);

// Writes the request, polls for its answer (24 reads 0.5 s apart).
QCoro::Task<DestCheck> checkDestination(ResolveRef ref, SendClock& clock, SendCancelToken cancel, Lang lang);

struct AckResult {
    bool ok = false;
    QString project;
    QString timeline;
    QString note;
    QString tracksText;
    QStringList names;
    QString cause;   // on a refusal
    QString recover; // on a refusal
    bool operator==(const AckResult&) const = default;
};

// An acknowledgement from `bytes`, or nothing when it is not an object yet.
std::optional<AckResult> parseAck(const QByteArray& bytes, Lang lang);

// "" / "5" / "5–7" from the track numbers.
QString ackTracksText(const std::vector<std::int64_t>& numbers);

// Polls "ack.json" in `out` every 0.7 s for up to 3600 s. `markWaitedLong`
// is asked once 12 s have passed; it gives true when it set the flag (the log
// line follows). Nothing when cancelled or timed out.
QCoro::Task<std::optional<AckResult>> awaitAck(QString out, SendClock& clock, SendCancelToken cancel, Lang lang,
                                               std::function<bool()> markWaitedLong);

} // namespace zuvo::app
