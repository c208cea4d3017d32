#pragma once
// The outcome of one Resolve import and the status file "import_<id>.json"
// that tells the ZUVO window in Resolve what became of a hand-off.

#include <QByteArray>
#include <QString>

#include "resolve/edit_build.h"
#include "resolve/inventory.h"

namespace zuvo::app {

enum class ResolveImportKind { imported, partial, failed, cancelled };

QString kindName(ResolveImportKind kind);

struct ResolveImportOutcome {
    ResolveImportKind kind = ResolveImportKind::failed;
    ResolveEditReport report; // empty when no edit was built
    QString message;          // empty for a clean import
    QString project;          // the inventory's; empty when it does not decode
    QString timeline;
    bool ok() const { return kind == ResolveImportKind::imported || kind == ResolveImportKind::partial; }
    bool operator==(const ResolveImportOutcome&) const = default;
};

// The session as the status file describes it, after the attempt.
struct SessionFacts {
    int tracks = 0;
    QString project; // of the session's Resolve reference, "" without one
    QString timeline;
};

// A hand-off id names a file: one plain name part of 1 to 128 characters
// from [A-Za-z0-9._-], not starting with ".".
bool isPlainHandoffId(const QString& id);

// The status object, pretty-printed with sorted keys; `at` in seconds since
// 1970.
QByteArray importStatusJson(const QString& id, const ResolveImportOutcome& outcome, const SessionFacts& session,
                            double at);

// Writes "import_<id>.json" into the hand-off's state folder, made with its
// parents, whole under a temporary name; then logs the attempt. Nothing
// happens without a state folder, or with an empty or relative one. Write
// failures are not reported.
void writeImportStatus(const ResolveInventory::Handoff& handoff, const ResolveImportOutcome& outcome,
                       const SessionFacts& session);

} // namespace zuvo::app
