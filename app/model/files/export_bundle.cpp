#include "model/files/export_bundle.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "shell/core/log.h"

namespace zuvo::app {

namespace {

ExportError fileError(const FileError& e) { return {ExportError::Kind::File, e.message, std::nullopt, e.errorNumber}; }

// A journal entry is a few hundred bytes.
constexpr qint64 kMaxJournalBytes = 64 * 1024;

void logExport(const QString& message) { Log::write("export", message); }

// The staged mix's name, and the name of the old part of a step moved aside.
const QString kNewMix = QStringLiteral("new.wav");
QString backupName(int index, const QString& target) {
    return "backup_" + QString::number(index) + "_" + fileName(target);
}

} // namespace

ExportBundle::ExportBundle(QString wav, QString journalDir, FileOps& ops)
    : wav_(std::move(wav)), journalDir_(std::move(journalDir)), ops_(ops) {
    discard = [this](const QString& path) -> FileStatus {
        if (ops_.moveToTrash(path).ok()) return {};
        return keepBeside(path, path);
    };
}

ExportBundle::ExportBundle(const ExportJournalEntry& entry, QString journalDir, FileOps& ops, bool proven)
    : ExportBundle(entry.wav, std::move(journalDir), ops) {
    tag_ = entry.tag;
    staging_ = destDir() + "/." + baseName() + ".zuvo-export-" + tag_;
    withReport_ = entry.report;
    withStems_ = entry.stems;
    stagingId_ = entry.staging;
    folderId_ = entry.folder;
    recorded_ = entry.steps;
    interrupted_ = true;
    proven_ = proven;
}

QString ExportBundle::destDir() const { return parentDir(wav_); }

QString ExportBundle::baseName() const {
    const QString name = fileName(wav_);
    const int dot = name.lastIndexOf('.');
    return dot > 0 ? name.left(dot) : name;
}

QString ExportBundle::jsonTarget() const { return destDir() + "/" + baseName() + ".json"; }

QString ExportBundle::stemsTarget() const { return destDir() + "/" + baseName() + "_stems"; }

QStringList ExportBundle::otherExisting() const {
    QStringList existing;
    for (const QString& path : {jsonTarget(), stemsTarget()})
        if (ops_.exists(path)) existing << path;
    return existing;
}

QString ExportBundle::backupPath(int index, const QString& target) const {
    return staging_ + "/" + backupName(index, target);
}

QString ExportBundle::Unsettled::newMix() const { return staging + "/" + kNewMix; }

QString ExportBundle::Unsettled::oldMix() const { return staging + "/" + backupName(0, wav); }

std::vector<ExportBundle::Step> ExportBundle::plan() const {
    const auto staged = [this](bool present, const char* name) {
        return present ? std::optional<QString>(staging_ + "/" + name) : std::nullopt;
    };
    return {{staging_ + "/" + kNewMix, wav_},
            {staged(withReport_, "new.json"), jsonTarget()},
            {staged(withStems_, "new_stems"), stemsTarget()}};
}

std::vector<ExportJournalEntry::Step> ExportBundle::recordSteps() const {
    std::vector<ExportJournalEntry::Step> steps;
    for (const Step& step : plan())
        steps.push_back({step.fresh ? identityOf(*step.fresh, Contents::digest) : std::nullopt,
                         identityOf(step.target, Contents::digest)});
    return steps;
}

FileStatus ExportBundle::note(Phase phase) {
    return writeJournalEntry(ops_, journalDir_,
                             {phase, wav_, tag_, withReport_, withStems_, stagingId_, folderId_,
                              phase == Phase::Staging ? std::vector<ExportJournalEntry::Step>() : recorded_});
}

void ExportBundle::log(const QString& message) const {
    logExport(QString(interrupted_ ? "export întrerupt " : "export ") + wav_ + ": " + message);
}

QCoro::Task<ExportStatus> ExportBundle::write(QString mix, std::optional<QString> report, StemsRender renderStems) {
    tag_ = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    staging_ = destDir() + "/." + baseName() + ".zuvo-export-" + tag_;
    stagingId_.reset();
    folderId_.reset();
    recorded_.clear();
    const bool withStems = bool(renderStems);
    // Futures and tasks are kept in named locals: awaiting temporaries of
    // this kind is miscompiled by some compilers.
    QFuture<ExportStatus> staged = QtConcurrent::run([=, this] {
        (void)recoverInterrupted(journalDir_, ops_);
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
    // No staging folder without its journal entry, and none taken for this
    // export's unless its identity is recorded.
    if (FileStatus noted = note(Phase::Staging); !noted.ok()) return fileError(noted.error());
    if (FileStatus made = ops_.makeDir(staging_); !made.ok()) {
        finish();
        return fileError(made.error());
    }
    stagingId_ = identityOf(staging_);
    folderId_ = identityOf(destDir());
    FileStatus done = note(Phase::Staging);
    if (done.ok()) done = ops_.copyFile(mix, staging_ + "/" + kNewMix);
    if (done.ok() && report && ops_.exists(*report)) done = ops_.copyFile(*report, staging_ + "/new.json");
    if (done.ok() && withStems) done = ops_.makeDir(staging_ + "/new_stems");
    if (!done.ok()) {
        finish();
        return fileError(done.error());
    }
    return {};
}

ExportStatus ExportBundle::commit() {
    recorded_ = recordSteps();
    if (FileStatus noted = note(Phase::Placing); !noted.ok()) {
        finish();
        return fileError(noted.error());
    }
    if (ExportStatus placed = placeRest(); !placed.ok()) {
        if (!undo()) logExport("EROARE: restaurarea nu s-a încheiat; părțile vechi rămân în " + staging_);
        return placed;
    }
    if (discardAll()) finish();
    return {};
}

bool ExportBundle::undo() {
    // Without the new phase in the journal a crash finishes the export
    // instead: either way the destination ends whole.
    (void)note(Phase::Undoing);
    return undoAll() && finishUndone();
}

ExportStatus ExportBundle::placeRest() {
    const std::vector<Step> steps = plan();
    for (int i = 0; i < int(steps.size()); ++i) {
        const Step& step = steps[size_t(i)];
        if (failAfterCommits && i >= *failAfterCommits)
            return ExportError{ExportError::Kind::Injected, "eroare injectată înainte de pasul " + QString::number(i)};
        // An old part without a replacement stays until everything is placed.
        if (!step.fresh || !ops_.exists(*step.fresh)) continue; // or placed before
        const QString backup = backupPath(i, step.target);
        if (const auto now = identityLike(step.target, recorded_[size_t(i)].old)) {
            if (!sameItem(now, recorded_[size_t(i)].old, Since::untouched) || ops_.exists(backup))
                return ExportError{ExportError::Kind::File,
                                   "mutare " + step.target + ": nu mai este ce era acolo la începutul exportului"};
            if (FileStatus moved = ops_.move(step.target, backup); !moved.ok()) return fileError(moved.error());
        }
        if (FileStatus placed = ops_.move(*step.fresh, step.target); !placed.ok()) return fileError(placed.error());
        // The move changed its change time: what it is now in place is noted.
        recorded_[size_t(i)].placed = identityLike(step.target, recorded_[size_t(i)].fresh);
        (void)note(Phase::Placing);
    }
    return {};
}

bool ExportBundle::undoAll() {
    const std::vector<Step> steps = plan();
    bool whole = true;
    for (int i = int(steps.size()) - 1; i >= 0; --i) {
        const Step& step = steps[size_t(i)];
        if (!step.fresh) continue;
        const ExportJournalEntry::Step& ids = recorded_[size_t(i)];
        const auto now = identityLike(step.target, ids.fresh);
        // Before its place was noted, all but the change time tell it.
        const bool ours =
            ids.placed ? sameItem(now, ids.placed, Since::untouched) : sameItem(now, ids.fresh, Since::moved);
        if (!ops_.exists(*step.fresh) && now) {
            if (ours) {
                if (!ops_.move(step.target, *step.fresh).ok()) {
                    whole = false;
                    continue;
                }
            } else {
                log(step.target + " nu este fișierul pus de export; lăsat neatins");
            }
        }
        const QString backup = backupPath(i, step.target);
        if (!ops_.exists(backup)) continue;
        if (!ops_.exists(step.target)) {
            if (!ops_.move(backup, step.target).ok()) whole = false;
        } else if (ours || !keepBeside(backup, step.target).ok()) {
            whole = false;
        }
    }
    return whole;
}

bool ExportBundle::discardAll() {
    const std::vector<Step> steps = plan();
    bool whole = true;
    for (int i = 0; i < int(steps.size()); ++i) {
        const Step& step = steps[size_t(i)];
        const auto now = identityLike(step.target, recorded_[size_t(i)].old);
        if (step.fresh || !now) continue;
        if (!sameItem(now, recorded_[size_t(i)].old, Since::untouched)) {
            log(step.target + " nu mai este partea veche; lăsat neatins");
            continue;
        }
        if (!discard(step.target).ok()) {
            logExport("AVERTISMENT: partea veche " + step.target + " nu a putut fi mutată; rămâne pe loc");
            whole = false;
        }
    }
    return whole;
}

FileStatus ExportBundle::keepBeside(const QString& path, const QString& target) {
    const QString kept = freePath(ops_, destDir() + "/" + fileName(target) + ".old");
    if (FileStatus moved = ops_.move(path, kept); !moved.ok()) return moved;
    logExport("AVERTISMENT: " + fileName(target) + " nu a putut lua locul vechi; păstrat ca " + kept);
    return {};
}

bool ExportBundle::ownsStaging() const {
    // What is in it changes as the export works.
    return stagingId_ && stagingId_->kind == FileIdentity::Kind::folder &&
           sameItem(identityOf(staging_), stagingId_, Since::written);
}

std::optional<FileIdentity> ExportBundle::identityLike(const QString& path,
                                                       const std::optional<FileIdentity>& recorded) {
    return identityOf(path, recorded && !recorded->contents.isEmpty() ? Contents::digest : Contents::ignored);
}

bool ExportBundle::finish() {
    // A leftover is no failure of the export: its journal entry keeps it for
    // the next start.
    if (ownsStaging() && !ops_.removeAll(staging_).ok()) return false;
    return !ops_.exists(journalFile()) || ops_.removeAll(journalFile()).ok();
}

bool ExportBundle::finishUndone() {
    // The journal says so before the staging folder goes, so that a crash
    // meanwhile is not taken for an undo half done. Without an entry at all
    // a crash can leave the folder, never take an old part.
    if (!note(Phase::Staging).ok() && !ops_.removeAll(journalFile()).ok()) return false;
    return finish();
}

QString ExportBundle::journalFile() const {
    ExportJournalEntry entry;
    entry.tag = tag_;
    return entry.fileIn(journalDir_);
}

// -- After a crash

std::vector<ExportBundle::Unsettled> ExportBundle::recoverInterrupted(const QString& journalDir, FileOps& ops) {
    std::vector<Unsettled> unsettled;
    for (const QString& file : journalFiles(journalDir)) {
        const auto bytes = readRegularFile(file, kMaxJournalBytes);
        const auto entry = bytes ? ExportJournalEntry::decode(*bytes) : Decoded<ExportJournalEntry>(DecodeError{});
        // An entry of another version is kept whole: what it names is not
        // proven the export's, and nothing of it is taken or removed.
        const auto place = bytes && !entry ? ExportJournalEntry::decodePlace(*bytes) : entry;
        if (!place || place->fileIn(journalDir) != file) {
            const QString why =
                bytes ? QString::fromStdString(place ? "alt nume" : entry.error().message) : bytes.error().message;
            logExport("jurnal de export ilizibil, șters: " + Log::shortName(file) + " (" + Log::shortName(why) + ")");
            (void)ops.removeAll(file);
            continue;
        }
        ExportBundle bundle(*place, journalDir, ops, bool(entry));
        if (bundle.recover(place->phase) == Outcome::unsettled) unsettled.push_back({bundle.wav_, bundle.staging_});
    }
    removeCutOffJournalEntries(ops, journalDir);
    return unsettled;
}

ExportBundle::Outcome ExportBundle::recover(Phase phase) {
    // Until the placing begins the destination holds the old parts whole.
    const bool begun = phase != Phase::Staging;
    const QString staging = fileName(staging_);
    const QString kept = "; nimic nu se șterge, intrarea rămâne în jurnal";
    if (!QFileInfo(destDir()).isDir()) {
        log("folderul nu e disponibil; se reia la pornirea următoare");
        return begun ? Outcome::unsettled : Outcome::later;
    }
    const auto found = identityOf(staging_);
    const auto settled = [&](const QString& outcome) {
        if (!ops_.exists(journalFile()) || ops_.removeAll(journalFile()).ok()) log(outcome);
        return Outcome::settled;
    };
    if (!proven_) {
        // Written by another version: without what the export made on
        // record, only an entry whose staging folder is gone is settled.
        if (!found) return settled("intrare a altei versiuni; nimic ascuns nu a rămas");
        log("intrare a altei versiuni; " + staging + " nu se știe făcut de export" + kept);
        return Outcome::unsettled;
    }
    if (!found) {
        if (!begun) return settled("nimic nu fusese plasat");
        // Gone from the folder where it was made, with what was in it: nothing
        // is left to place or to put back. A folder now under the
        // destination's name is another one: the export may be elsewhere.
        if (sameItem(identityOf(destDir()), folderId_, Since::written)) return settled("nimic rămas de plasat");
        log(staging + " nu mai este unde era" + kept);
        return Outcome::unsettled;
    }
    if (!stagingId_) {
        // Made, but the export was cut off before it recorded the folder:
        // nothing was put into it yet.
        const bool removed = found->kind == FileIdentity::Kind::folder && QDir().rmdir(staging_);
        return settled(removed ? "nimic nu fusese plasat; folderul temporar gol " + staging + " șters"
                               : staging + " nu se știe făcut de export; lăsat neatins");
    }
    if (!ownsStaging()) {
        if (!begun) return settled(staging + " nu este folderul făcut de export; lăsat neatins");
        log(staging + " nu este folderul făcut de export" + kept);
        return Outcome::unsettled;
    }

    QString outcome = "nimic nu fusese plasat";
    if (phase == Phase::Placing) {
        if (ExportStatus placed = placeRest(); !placed.ok()) {
            log("plasarea nu se poate termina (" + placed.error().text + "); se restaurează pachetul vechi");
            phase = Phase::Undoing;
            (void)note(phase);
        } else {
            if (!discardAll()) return Outcome::later;
            outcome = "pachetul nou terminat";
        }
    }
    if (phase == Phase::Undoing) {
        if (!undoAll()) {
            log("restaurarea nu s-a putut termina; părțile vechi rămân în " + staging_);
            return Outcome::unsettled;
        }
        outcome = "pachetul vechi restaurat";
    }
    if (!(phase == Phase::Undoing ? finishUndone() : finish())) {
        log(outcome + "; folderul temporar " + staging + " nu a putut fi șters; se reia la pornirea următoare");
        return Outcome::later;
    }
    log(outcome + "; folderul temporar " + staging + " șters");
    return Outcome::settled;
}

} // namespace zuvo::app
