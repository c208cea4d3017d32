#include "model/files/export_bundle.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "shell/base/log.h"

namespace zuvo::app {

namespace {

ExportError fileError(const FileError& e) { return {ExportError::Kind::File, e.message}; }

// A journal entry is a few hundred bytes.
constexpr qint64 kMaxJournalBytes = 64 * 1024;

void logExport(const QString& message) { Log::write("export", message); }

} // namespace

ExportBundle::ExportBundle(QString wav, QString journalDir, FileOps& ops)
    : wav_(std::move(wav)), journalDir_(std::move(journalDir)), ops_(ops) {
    discard = [this](const QString& path) -> FileStatus {
        if (ops_.moveToTrash(path).ok()) return {};
        return keepBeside(path);
    };
}

ExportBundle::ExportBundle(const ExportJournalEntry& entry, QString journalDir, FileOps& ops)
    : ExportBundle(entry.wav, std::move(journalDir), ops) {
    tag_ = entry.tag;
    staging_ = destDir() + "/." + baseName() + ".zuvo-export-" + tag_;
    withReport_ = entry.report;
    withStems_ = entry.stems;
}

QString ExportBundle::destDir() const { return parentDir(wav_); }

QString ExportBundle::baseName() const {
    const QString name = fileName(wav_);
    const int dot = name.lastIndexOf('.');
    return dot > 0 ? name.left(dot) : name;
}

QString ExportBundle::jsonTarget() const { return destDir() + "/" + baseName() + ".json"; }

QString ExportBundle::stemsTarget() const { return destDir() + "/" + baseName() + "_stems"; }

QStringList ExportBundle::otherExisting(bool) const {
    QStringList existing;
    for (const QString& path : {jsonTarget(), stemsTarget()})
        if (ops_.exists(path)) existing << path;
    return existing;
}

QString ExportBundle::backupPath(int index, const QString& target) const {
    return staging_ + "/backup_" + QString::number(index) + "_" + fileName(target);
}

std::vector<ExportBundle::Step> ExportBundle::plan() const {
    const auto staged = [this](bool present, const char* name) {
        return present ? std::optional<QString>(staging_ + "/" + name) : std::nullopt;
    };
    return {{staging_ + "/new.wav", wav_},
            {staged(withReport_, "new.json"), jsonTarget()},
            {staged(withStems_, "new_stems"), stemsTarget()}};
}

FileStatus ExportBundle::note(Phase phase) {
    return writeJournalEntry(ops_, journalDir_, {phase, wav_, tag_, withReport_, withStems_});
}

QCoro::Task<ExportStatus> ExportBundle::write(QString mix, std::optional<QString> report, StemsRender renderStems) {
    tag_ = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    staging_ = destDir() + "/." + baseName() + ".zuvo-export-" + tag_;
    const bool withStems = bool(renderStems);
    // Futures and tasks are kept in named locals: awaiting temporaries of
    // this kind is miscompiled by some compilers.
    QFuture<ExportStatus> staged = QtConcurrent::run([=, this] {
        recoverInterrupted(journalDir_, ops_);
        return stage(mix, report, withStems);
    });
    ExportStatus done = co_await staged;
    if (!done.ok()) co_return done; // `stage` cleaned up
    if (withStems) {
        QCoro::Task<ExportStatus> stems = renderStems(staging_ + "/new_stems");
        done = co_await stems;
        if (!done.ok()) {
            QFuture<void> cleaned = QtConcurrent::run([this] { finish(); });
            co_await cleaned;
            co_return done;
        }
    }
    withReport_ = ops_.exists(staging_ + "/new.json");
    withStems_ = withStems;
    QFuture<ExportStatus> committed = QtConcurrent::run([this] { return commit(); });
    done = co_await committed;
    co_return done;
}

ExportStatus ExportBundle::stage(const QString& mix, const std::optional<QString>& report, bool withStems) {
    // No staging folder without its journal entry.
    if (FileStatus noted = note(Phase::Staging); !noted.ok()) return fileError(noted.error());
    if (FileStatus made = ops_.makeDir(staging_); !made.ok()) {
        finish();
        return fileError(made.error());
    }
    FileStatus done = ops_.copyFile(mix, staging_ + "/new.wav");
    if (done.ok() && report && ops_.exists(*report)) done = ops_.copyFile(*report, staging_ + "/new.json");
    if (done.ok() && withStems) done = ops_.makeDir(staging_ + "/new_stems");
    if (!done.ok()) {
        finish();
        return fileError(done.error());
    }
    return {};
}

ExportStatus ExportBundle::commit() {
    if (FileStatus noted = note(Phase::Placing); !noted.ok()) {
        finish();
        return fileError(noted.error());
    }
    QStringList discards;
    if (ExportStatus placed = placeRest(discards); !placed.ok()) {
        // Without the new phase in the journal a crash finishes the export
        // instead: either way the destination ends whole.
        (void)note(Phase::Undoing);
        if (undoAll()) finishUndone();
        else logExport("EROARE: restaurarea nu s-a încheiat; părțile vechi rămân în " + staging_);
        return placed;
    }
    if (discardAll(discards)) finish();
    return {};
}

ExportStatus ExportBundle::placeRest(QStringList& discards) {
    const std::vector<Step> steps = plan();
    int committed = 0;
    for (int i = 0; i < int(steps.size()); ++i) {
        const Step& step = steps[size_t(i)];
        if (failAfterCommits && committed >= *failAfterCommits)
            return ExportError{ExportError::Kind::Injected, "eroare injectată înainte de pasul " + QString::number(i)};
        const QString backup = backupPath(i, step.target);
        if (step.fresh && !ops_.exists(*step.fresh)) { // placed before
            ++committed;
            continue;
        }
        if (ops_.exists(step.target)) {
            if (ops_.exists(backup)) {
                if (step.fresh)
                    return ExportError{ExportError::Kind::File,
                                       "mutare " + step.target + ": o copie de siguranță " + backup + " există deja"};
            } else if (FileStatus moved = ops_.move(step.target, backup); !moved.ok()) {
                return fileError(moved.error());
            }
        }
        if (step.fresh) {
            if (FileStatus placed = ops_.move(*step.fresh, step.target); !placed.ok()) return fileError(placed.error());
        } else {
            discards << backup;
        }
        ++committed;
    }
    return {};
}

bool ExportBundle::undoAll() {
    const std::vector<Step> steps = plan();
    bool whole = true;
    for (int i = int(steps.size()) - 1; i >= 0; --i) {
        const Step& step = steps[size_t(i)];
        const QString backup = backupPath(i, step.target);
        if (step.fresh && !ops_.exists(*step.fresh) && ops_.exists(step.target) &&
            !ops_.move(step.target, *step.fresh).ok()) {
            whole = false;
            continue;
        }
        if (ops_.exists(backup) && !ops_.move(backup, step.target).ok()) whole = false;
    }
    return whole;
}

bool ExportBundle::discardAll(const QStringList& discards) {
    bool whole = true;
    for (const QString& backup : discards) {
        const QString named = staging_ + "/" + fileName(backup).remove("backup_2_");
        if (named != backup && ops_.exists(backup) && !ops_.move(backup, named).ok()) {
            whole = false;
            continue;
        }
        if (ops_.exists(named) && !discard(named).ok()) whole = false;
    }
    if (!whole) logExport("AVERTISMENT: o parte veche a exportului nu a putut fi mutată; rămâne în " + staging_);
    return whole;
}

FileStatus ExportBundle::keepBeside(const QString& path) {
    const QString kept = freePath(ops_, destDir() + "/" + fileName(path) + ".old");
    if (FileStatus moved = ops_.move(path, kept); !moved.ok()) return moved;
    logExport("AVERTISMENT: coșul a refuzat " + fileName(path) + "; păstrat ca " + kept);
    return {};
}

bool ExportBundle::finish() {
    // A leftover is no failure of the export: its journal entry keeps it for
    // the next start.
    if (ops_.exists(staging_) && !ops_.removeAll(staging_).ok()) return false;
    return !ops_.exists(journalFile()) || ops_.removeAll(journalFile()).ok();
}

bool ExportBundle::finishUndone() {
    // The journal says so before the staging folder goes, so that a crash
    // meanwhile is not taken for an undo half done. Without an entry at all
    // a crash can leave the folder, never take an old part.
    if (!note(Phase::Staging).ok() && !ops_.removeAll(journalFile()).ok()) return false;
    return finish();
}

QString ExportBundle::journalFile() const { return ExportJournalEntry{Phase::Staging, wav_, tag_}.fileIn(journalDir_); }

// -- After a crash

void ExportBundle::recoverInterrupted(const QString& journalDir, FileOps& ops) {
    for (const QString& file : journalFiles(journalDir)) {
        const auto bytes = readRegularFile(file, kMaxJournalBytes);
        const auto entry = bytes ? ExportJournalEntry::decode(*bytes) : Decoded<ExportJournalEntry>(DecodeError{});
        if (!entry || entry->fileIn(journalDir) != file) {
            const QString why =
                bytes ? QString::fromStdString(entry ? "alt nume" : entry.error().message) : bytes.error().message;
            logExport("jurnal de export ilizibil, șters: " + file + " (" + why + ")");
            (void)ops.removeAll(file);
            continue;
        }
        ExportBundle bundle(*entry, journalDir, ops);
        bundle.recover(entry->phase);
    }
    // Journal entries whose writing was cut off.
    for (const QString& name : QDir(journalDir).entryList({".*.zuvo-tmp-*"}, QDir::Files | QDir::Hidden | QDir::System))
        (void)ops.removeAll(journalDir + "/" + name);
}

void ExportBundle::recover(Phase phase) {
    const QString what = "export întrerupt " + wav_;
    if (!QFileInfo(destDir()).isDir()) {
        logExport(what + ": folderul nu e disponibil; se reia la pornirea următoare");
        return;
    }
    // Without the staging folder there is nothing left to place or undo.
    QString outcome = phase == Phase::Staging ? ": nimic nu fusese plasat" : ": nimic rămas de plasat";
    if (ops_.exists(staging_) && phase == Phase::Placing) {
        QStringList discards;
        if (ExportStatus placed = placeRest(discards); !placed.ok()) {
            logExport(what + ": plasarea nu s-a putut termina (" + placed.error().text +
                      "); se reia la pornirea următoare");
            return;
        }
        if (!discardAll(discards)) return;
        outcome = ": pachetul nou terminat";
    } else if (ops_.exists(staging_) && phase == Phase::Undoing) {
        if (!undoAll()) {
            logExport(what + ": restaurarea nu s-a putut termina; părțile vechi rămân în " + staging_);
            return;
        }
        outcome = ": pachetul vechi restaurat";
    }
    if (!(phase == Phase::Undoing ? finishUndone() : finish())) {
        logExport(what + outcome + "; folderul temporar " + fileName(staging_) +
                  " nu a putut fi șters; se reia la pornirea următoare");
        return;
    }
    logExport(what + outcome + "; folderul temporar " + fileName(staging_) + " șters");
}

void recoverInterruptedExports() { ExportBundle::recoverInterrupted(exportJournalDir()); }

} // namespace zuvo::app
