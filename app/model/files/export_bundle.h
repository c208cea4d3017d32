#pragma once
// The mix export written all or nothing: the WAV, its JSON report and, on
// request, a folder of stems are first staged in a hidden folder beside the
// destination, then moved into place part by part with the old parts moved
// aside; when any step fails every placed part is undone and the old ones
// come back. Old parts the new export has no replacement for are discarded
// (the Trash) only after everything is in place.

#include <functional>
#include <optional>

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "model/files/file_ops.h"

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

    explicit ExportBundle(QString wav, FileOps& ops = FileOps::system());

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
    // By default moves the part to the Trash and, when the Trash refuses it,
    // keeps it beside the export under a free name ending in ".old".
    Discard discard;

    // The JSON and stems targets that exist, in that order.
    QStringList otherExisting(bool withStems) const;

    // Stages the mix, the report when given and present, and the stems when
    // `renderStems` is given, then commits. Copies and moves run on a
    // worker thread; nothing here touches model state.
    QCoro::Task<ExportStatus> write(QString mix, std::optional<QString> report, StemsRender renderStems);

private:
    struct Step {
        std::optional<QString> fresh; // the staged part, or none
        QString target;
    };
    struct Committed {
        QString target;
        std::optional<QString> backup;
        bool placedNew = false;
    };

    ExportStatus stage(const QString& mix, const std::optional<QString>& report, bool withStems);
    ExportStatus commit(const std::vector<Step>& plan);
    ExportStatus commitStep(int index, const Step& step, std::vector<Committed>& done, QStringList& discards);
    bool rollback(const std::vector<Committed>& done);
    bool discardAll(const QStringList& discards);
    FileStatus keepBeside(const QString& path);
    void finish(bool keepStaging);
    QString backupPath(int index, const QString& target) const;

    QString wav_;
    FileOps& ops_;
    QString staging_;
};

} // namespace zuvo::app
