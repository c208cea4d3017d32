#pragma once
// Taking an edit over from Resolve: the hand-off file the ZUVO window in
// Resolve has the system open, and the menu's "Import edit from Resolve…".
// Both run the one import sequence (decode the non-WAV sources, build the
// edit, apply it) as a task on the main thread; only one runs at a time. A
// hand-off is answered with its status file in the hand-off's state folder.

#include <functional>
#include <map>
#include <optional>

#include <QByteArray>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "resolve/decode/source_decoder.h"
#include "resolve/handoff/import_status.h"
#include "resolve/inventory.h"

namespace zuvo::app {

class ProjectModel;
class Settings;

class ResolveImport final : public QObject {
    Q_OBJECT
public:
    ResolveImport(ProjectModel& model, Settings& settings, QObject* parent = nullptr);

    // A hand-off file: refused, declined or started; returns at once.
    void importHandoff(const QString& path);
    // The menu command: an inventory picked in an open panel, its edit added
    // to the project; no status file.
    void importFromPanel();
    // The import sequence on the bytes of an inventory; `replace` clears the
    // session before the edit is applied.
    QCoro::Task<ResolveImportOutcome> importEditAsync(QByteArray bytes, bool replace);

    // A Resolve import runs (or its replace question is open).
    bool busy() const { return busy_; }

    // The two decoding paths (tests make the first fail).
    std::function<QCoro::Task<ExtractResult>(AacJob)> aacPath = decodeAac;
    std::function<QCoro::Task<ExtractResult>(ExtractJob)> extractPath = extractAudio;

signals:
    // An import started here has ended and its status file, if any, is written.
    void finished(const zuvo::app::ResolveImportOutcome& outcome);

private:
    QCoro::Task<> runHandoff(QByteArray bytes, ResolveInventory::Handoff handoff, bool replace);
    QCoro::Task<> runFromPanel(QByteArray bytes);
    void show(const ResolveImportOutcome& outcome);
    ResolveImportOutcome refusal(ResolveImportKind kind, const QString& message, const ResolveInventory& inv) const;
    SessionFacts session() const;

    ProjectModel& model_;
    Settings& settings_;
    bool busy_ = false;
    int decoding_ = 0; // the source whose progress is shown; 0 for none
};

// Reads a file of at most 64 MiB that is a regular file once links are
// followed, through the guarded reader; nothing otherwise, logged (a FIFO
// would block for good, even one put in the file's place while it is read).
std::optional<QByteArray> readSmallRegularFile(const QString& path);

// The cause summary of a report: "<file name>: <cause>" per skipped clip,
// distinct, sorted, the first four joined by "; ".
QString causeSummary(const ResolveEditReport& report);

} // namespace zuvo::app
