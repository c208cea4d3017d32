/*
 * Turns the outcome of a hand-off into a JSON object and puts it on disk under a name made from
 * the hand-off's id. writeImportStatus leaves early when the folder or the id cannot be used, then
 * takes the time, has importStatusJson build the bytes and logs a summary. The functions keep no
 * state between calls, and the clock is read outside importStatusJson, so that equal arguments
 * give equal bytes and a test can compare them.
 */
#include "resolve/handoff/import_status.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "base/app_version.h"
#include "shell/core/atomic_file.h"
#include "shell/core/log.h"

namespace zuvo::app {

QString kindName(ResolveImportKind kind) {
    switch (kind) {
    case ResolveImportKind::imported:
        return QStringLiteral("imported");
    case ResolveImportKind::partial:
        return QStringLiteral("partial");
    case ResolveImportKind::failed:
        return QStringLiteral("failed");
    case ResolveImportKind::cancelled:
        return QStringLiteral("cancelled");
    }
    // Reached only by a value outside the enumeration, which then reads as a failure. The switch
    // has no default, so a compiler can warn about a kind added without a name.
    return QStringLiteral("failed");
}

// The first character class lacks the dot, which keeps out "." and "..", and with no slash in
// either class the id cannot lead into another folder. One character plus up to 127 more makes the
// limit of 128.
bool isPlainHandoffId(const QString& id) {
    // Anchored at the very end: "$" alone would also take "h1\n".
    static const QRegularExpression plain(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-][A-Za-z0-9._-]{0,127}")));
    return plain.match(id).hasMatch();
}

QByteArray importStatusJson(const QString& id, const ResolveImportOutcome& outcome, const SessionFacts& session,
                            double at) {
    // Shortened clips are in this list too, although they gave a track; only their cause text
    // tells them apart here.
    QJsonArray skipped;
    for (const SkippedClip& s : outcome.report.skipped)
        skipped.append(QJsonObject{{"track", s.track}, {"clip", s.clip}, {"source", s.source}, {"cause", s.cause}});
    // QJsonObject keeps its keys sorted.
    const QJsonObject status{
        {"handoff", id},
        {"ok", outcome.ok()},
        {"kind", kindName(outcome.kind)},
        {"project", outcome.project},
        {"timeline", outcome.timeline},
        {"clips", outcome.report.clips},
        {"tracks", outcome.report.tracks},
        {"decoded_sources", outcome.report.decodedSources},
        {"message", outcome.message},
        {"build", QLatin1String(kZuvoBuild)},
        {"at", at},
        {"session_tracks", session.tracks},
        {"session_project", session.project},
        {"session_timeline", session.timeline},
        {"skipped", skipped},
        {"notes", QJsonArray::fromStringList(outcome.report.notes)},
    };
    return QJsonDocument(status).toJson(QJsonDocument::Indented);
}

void writeImportStatus(const ResolveInventory::Handoff& handoff, const ResolveImportOutcome& outcome,
                       const SessionFacts& session) {
    // A relative folder would land wherever the application was started.
    if (!handoff.state_dir || handoff.state_dir->isEmpty() || QDir::isRelativePath(*handoff.state_dir)) return;
    if (!isPlainHandoffId(handoff.id)) return;
    const QString name = "import_" + handoff.id + ".json";
    // Milliseconds to seconds with the fraction kept: 1500 ms becomes 1.5.
    const double at = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    if (QDir().mkpath(*handoff.state_dir)) {
        (void)writeFileAtomically(FileOps::system(), QDir(*handoff.state_dir).filePath(name),
                                  importStatusJson(handoff.id, outcome, session, at));
    }
    Log::write(QStringLiteral("resolve"),
               "confirmare import scrisă: " + name + " ok=" + (outcome.ok() ? "true" : "false") + " clipuri=" +
                   QString::number(outcome.report.clips) + " piste=" + QString::number(outcome.report.tracks));
}

} // namespace zuvo::app
