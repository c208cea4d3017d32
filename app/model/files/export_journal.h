#pragma once
// The journal of the mix exports under way: one small file per export in a
// folder of the support folder, written before anything is staged and
// removed once the staging folder is gone, so that a start after a crash
// knows which export to finish or undo, and in which direction. It records
// what the export made, so that nothing else is taken for it: the staging
// folder's identity and its folder's once it is made, and before placing,
// the identity of each staged part and of each target then at the
// destination, and each part's identity once it is in place.

#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

#include "model/records/json_fields.h"
#include "shell/core/file_ops.h"

namespace zuvo::app {

struct ExportJournalEntry {
    enum class Phase {
        Staging, // the destination holds the old parts; the staging folder goes
        Placing, // new parts are being placed: finish placing them
        Undoing, // a failure is being undone: put the old parts back
    };
    // One step of the plan (the WAV, the report, the stems).
    struct Step {
        std::optional<FileIdentity> fresh;  // the staged part, when the step has one
        std::optional<FileIdentity> old;    // what was at the target
        std::optional<FileIdentity> placed; // the staged part once at the target
        bool operator==(const Step&) const = default;
    };
    Phase phase = Phase::Staging;
    QString wav;                         // the destination WAV, an absolute path
    QString tag;                         // the staging folder's 8 random hexadecimal digits
    bool report = false;                 // a staged report is placed (Placing and Undoing)
    bool stems = false;                  // a staged stems folder is placed (Placing and Undoing)
    std::optional<FileIdentity> staging; // once the staging folder is made
    std::optional<FileIdentity> folder;  // the destination folder, with the staging folder's
    std::vector<Step> steps;             // all three, from Placing on

    bool operator==(const ExportJournalEntry&) const = default;

    // The entry's file in `dir`.
    QString fileIn(const QString& dir) const;

    QByteArray encode() const;
    // Refuses a relative WAV path, a tag that is not 8 hexadecimal digits,
    // an entry of another version and a placing or undoing without the
    // identities recorded before it.
    static Decoded<ExportJournalEntry> decode(const QByteArray& bytes);

    // Where the export of an entry of any version went, for an entry that
    // this version cannot settle (written by an earlier version, without
    // the identities it needs, or by a later one): its phase, WAV and tag,
    // nothing recorded.
    static Decoded<ExportJournalEntry> decodePlace(const QByteArray& bytes);
};

// The journal folder in the application's support folder, and in another.
QString exportJournalDir();
QString exportJournalDir(const QString& supportDir);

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
