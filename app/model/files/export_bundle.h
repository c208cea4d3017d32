#pragma once
// The mix export written all or nothing: the WAV, its JSON report and, on
// request, a folder of stems are first staged in a hidden folder beside the
// destination, then moved into place part by part with the old parts moved
// aside; when any step fails every placed part is undone and the old ones
// come back. Old parts the new export has no replacement for are discarded
// (the Trash) from their own place, under their own name, only after
// everything is in place.
//
// A journal entry (export_journal.h) says how far the export got, so that
// after a crash recoverInterrupted() finishes placing the new parts, or puts
// the old ones back, and removes the staging folder. Every step on disk is a
// rename that can be told from the disk: a staged part that is gone from the
// staging folder has been placed (until the folder is removed, which happens
// once the journal says the destination is whole). The entry's identities
// decide what is the export's: a staging folder that is not the one it made
// is left alone, a part at the destination is taken back only when it is the
// very one placed, and an old part is moved aside or discarded only when it
// is the one that was there; what is left is logged. An entry that cannot be
// settled so (one of another version, or whose staging folder is not where
// and what it was) removes nothing: it stays in the journal, and the
// editor is told where the export and its hidden folder are.

#include <functional>
#include <optional>

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "model/files/export_journal.h"
#include "shell/core/error_token.h"
#include "shell/core/file_ops.h"

namespace zuvo::app {

struct ExportError {
    enum class Kind {
        Cancelled, // the editor stopped it
        Engine,    // the stems render failed
        File,      // a copy, move or folder failed
        Injected,  // the test hook `failAfterCommits`
    };
    Kind kind;
    QString text; // for the log
    // Engine: what the stems render's failure tells the editor, when it
    // failed with an engine code.
    std::optional<ErrorToken> render = std::nullopt;
    // File: the system's errno of the step that failed, 0 when none is known.
    int errorNumber = 0;

    bool operator==(const ExportError&) const = default;
};

// Success, or the error.
using ExportStatus = Result<void, ExportError>;

class ExportBundle {
public:
    // Fills the staged stems folder it is given (runs on the main thread).
    using StemsRender = std::function<QCoro::Task<ExportStatus>(QString stagedStemsDir)>;
    // Takes an old part that the new export does not replace.
    using Discard = std::function<FileStatus(const QString& path)>;

    // The journal entry goes into `journalDir` (exportJournalDir() for the
    // application's own exports).
    ExportBundle(QString wav, QString journalDir, FileOps& ops = FileOps::system());

    // An export of the journal left where it stands, for the editor.
    struct Unsettled {
        QString wav;
        QString staging; // its hidden folder, beside the WAV
        // Where the export keeps in that folder the new mix until it is
        // placed, and the old one once it is moved aside.
        QString newMix() const;
        QString oldMix() const;
        bool operator==(const Unsettled&) const = default;
    };
    // Finishes or undoes every export of the journal in `journalDir` that its
    // process left unfinished; an export whose folder is not there (a disk
    // not mounted) or that cannot be settled stays in the journal for the
    // next time. Logs what it did; gives the exports left half done or
    // whose entries it cannot settle.
    static std::vector<Unsettled> recoverInterrupted(const QString& journalDir, FileOps& ops = FileOps::system());

    const QString& wav() const { return wav_; }
    QString destDir() const;
    QString baseName() const;   // the WAV's name without its extension
    QString jsonTarget() const; // the WAV's path with the extension "json"
    QString stemsTarget() const;
    // The staging folder of the last write (empty before one).
    const QString& stagingDir() const { return staging_; }

    // Fault hook: the commit fails before the first step that finds this
    // many steps already committed.
    std::optional<int> failAfterCommits;
    // By default moves the part to the Trash from its own place and, when
    // the Trash refuses it, keeps it beside the export under a free name
    // ending in ".old".
    Discard discard;

    // The JSON and stems targets that exist, in that order.
    QStringList otherExisting() const;

    // Settles the journal's unfinished exports first, then stages the mix,
    // the report when given and present, and the stems when `renderStems` is
    // given, and commits. Copies and moves run on a worker thread; nothing
    // here touches model state.
    QCoro::Task<ExportStatus> write(QString mix, std::optional<QString> report, StemsRender renderStems);

private:
    struct Step {
        std::optional<QString> fresh; // the staged part, or none
        QString target;
    };
    using Phase = ExportJournalEntry::Phase;

    // An entry of the journal; `proven` when it is of this version.
    ExportBundle(const ExportJournalEntry& entry, QString journalDir, FileOps& ops, bool proven);
    // How recover() left an entry.
    enum class Outcome { settled, later, unsettled };

    ExportStatus stage(const QString& mix, const std::optional<QString>& report, bool withStems);
    ExportStatus commit();
    // The three steps of the plan: the WAV, the report, the stems.
    std::vector<Step> plan() const;
    // The identities of the staged parts and of the targets, before placing.
    std::vector<ExportJournalEntry::Step> recordSteps() const;
    // Places what is not placed yet, old parts moved aside first; fails on
    // a target that is no longer the one recorded.
    ExportStatus placeRest();
    // Takes placed parts back into the staging folder and old parts back
    // into place (or beside it, when something else took the place); false
    // when some could not be moved.
    bool undoAll();
    // Discards the old parts that have no replacement.
    bool discardAll();
    // Writes the undoing phase, undoes and removes the staging folder;
    // false when something is left for the next time.
    bool undo();
    // Settles an export of the journal, or leaves it there for the next time.
    Outcome recover(Phase phase);
    // The identity of `path` as `recorded` was taken (a folder's digest
    // when it has one).
    static std::optional<FileIdentity> identityLike(const QString& path, const std::optional<FileIdentity>& recorded);
    FileStatus note(Phase phase);
    // Moves `path` beside the export as a free name made from `target`
    // and ".old".
    FileStatus keepBeside(const QString& path, const QString& target);
    // Whether the staging folder is the one this export made.
    bool ownsStaging() const;
    // Removes the staging folder when it is this export's, then the journal
    // entry; false when one of them is left. finishUndone() is finish() once
    // the old parts are back.
    bool finish();
    bool finishUndone();
    QString journalFile() const;
    QString backupPath(int index, const QString& target) const;
    // Logs "export [întrerupt] <wav>: <message>".
    void log(const QString& message) const;

    QString wav_;
    QString journalDir_;
    FileOps& ops_;
    QString tag_;
    QString staging_;
    bool withReport_ = false;
    bool withStems_ = false;
    std::optional<FileIdentity> stagingId_;
    std::optional<FileIdentity> folderId_; // the destination folder's
    std::vector<ExportJournalEntry::Step> recorded_;
    bool interrupted_ = false; // settled from the journal
    bool proven_ = true;       // its entry records what the export made
};

} // namespace zuvo::app
