#pragma once
// The journal of the mix exports under way: one small file per export in a
// folder of the support folder, written before anything is staged and
// removed once the staging folder is gone, so that a start after a crash
// knows which export to finish or undo, and in which direction. It records
// what the export made, so that nothing else is taken for it: the staging
// folder's identity once it is made, and before placing, the identity of
// each staged part and of each target then at the destination.

#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

#include "model/records/json_fields.h"
#include "shell/base/file_ops.h"

namespace zuvo::app {

struct ExportJournalEntry {
    enum class Phase {
        Staging, // the destination holds the old parts; the staging folder goes
        Placing, // new parts are being placed: finish placing them
        Undoing, // a failure is being undone: put the old parts back
    };
    // One step of the plan (the WAV, the report, the stems).
    struct Step {
        std::optional<FileIdentity> fresh; // the staged part, when the step has one
        std::optional<FileIdentity> old;   // what was at the target
        bool operator==(const Step&) const = default;
    };
    Phase phase = Phase::Staging;
    QString wav;                         // the destination WAV, an absolute path
    QString tag;                         // the staging folder's 8 random hexadecimal digits
    bool report = false;                 // a staged report is placed (Placing and Undoing)
    bool stems = false;                  // a staged stems folder is placed (Placing and Undoing)
    std::optional<FileIdentity> staging; // once the staging folder is made
    std::vector<Step> steps;             // all three, from Placing on

    bool operator==(const ExportJournalEntry&) const = default;

    // The entry's file in `dir`.
    QString fileIn(const QString& dir) const;

    QByteArray encode() const;
    // Refuses a relative WAV path, a tag that is not 8 hexadecimal digits,
    // and a placing or undoing without the identities recorded before it.
    static Decoded<ExportJournalEntry> decode(const QByteArray& bytes);
};

// The journal folder in the support folder.
QString exportJournalDir();

// Writes the entry into `dir`, replacing its earlier state; makes `dir`,
// and refuses one that is not a real folder.
FileStatus writeJournalEntry(FileOps& ops, const QString& dir, const ExportJournalEntry& entry);

// The paths of the entries' files in `dir`, sorted: regular files named
// "export-<8 hexadecimal digits>.json" directly in it, and none when it is
// not a real folder.
QStringList journalFiles(const QString& dir);

// Removes the temporaries of entries whose writing was cut off.
void removeCutOffJournalEntries(FileOps& ops, const QString& dir);

} // namespace zuvo::app
