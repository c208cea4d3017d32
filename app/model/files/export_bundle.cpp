#include "model/files/export_bundle.h"

#include <QFileInfo>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "shell/base/log.h"

namespace zuvo::app {

namespace {

ExportError fileError(const FileError& e) { return {ExportError::Kind::File, e.message}; }

void logExport(const QString& message) { Log::write("export", message); }

} // namespace

ExportBundle::ExportBundle(QString wav, FileOps& ops) : wav_(std::move(wav)), ops_(ops) {
    discard = [this](const QString& path) -> FileStatus {
        if (ops_.moveToTrash(path).ok()) return {};
        return keepBeside(path);
    };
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

QCoro::Task<ExportStatus> ExportBundle::write(QString mix, std::optional<QString> report, StemsRender renderStems) {
    staging_ =
        destDir() + "/." + baseName() + ".zuvo-export-" + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    const bool withStems = bool(renderStems);
    // Futures and tasks are kept in named locals: awaiting temporaries of
    // this kind is miscompiled by some compilers.
    QFuture<ExportStatus> staged = QtConcurrent::run([=, this] { return stage(mix, report, withStems); });
    ExportStatus done = co_await staged;
    if (!done.ok()) co_return done; // `stage` cleaned up
    if (withStems) {
        QCoro::Task<ExportStatus> stems = renderStems(staging_ + "/new_stems");
        done = co_await stems;
        if (!done.ok()) {
            QFuture<void> cleaned = QtConcurrent::run([this] { finish(false); });
            co_await cleaned;
            co_return done;
        }
    }
    std::vector<Step> plan = {
        {staging_ + "/new.wav", wav_},
        {ops_.exists(staging_ + "/new.json") ? std::optional<QString>(staging_ + "/new.json") : std::nullopt,
         jsonTarget()},
        {withStems ? std::optional<QString>(staging_ + "/new_stems") : std::nullopt, stemsTarget()},
    };
    QFuture<ExportStatus> committed = QtConcurrent::run([plan, this] { return commit(plan); });
    done = co_await committed;
    co_return done;
}

ExportStatus ExportBundle::stage(const QString& mix, const std::optional<QString>& report, bool withStems) {
    if (FileStatus made = ops_.makeDir(staging_); !made.ok()) return fileError(made.error()); // nothing was created
    FileStatus done = ops_.copyFile(mix, staging_ + "/new.wav");
    if (done.ok() && report && ops_.exists(*report)) done = ops_.copyFile(*report, staging_ + "/new.json");
    if (done.ok() && withStems) done = ops_.makeDir(staging_ + "/new_stems");
    if (!done.ok()) {
        finish(false);
        return fileError(done.error());
    }
    return {};
}

ExportStatus ExportBundle::commit(const std::vector<Step>& plan) {
    std::vector<Committed> done;
    QStringList discards;
    for (int i = 0; i < int(plan.size()); ++i) {
        if (ExportStatus step = commitStep(i, plan[size_t(i)], done, discards); !step.ok()) {
            finish(!rollback(done));
            return step;
        }
    }
    finish(!discardAll(discards));
    return {};
}

ExportStatus ExportBundle::commitStep(int index, const Step& step, std::vector<Committed>& done,
                                      QStringList& discards) {
    if (failAfterCommits && int(done.size()) >= *failAfterCommits)
        return ExportError{ExportError::Kind::Injected, "eroare injectată înainte de pasul " + QString::number(index)};
    std::optional<QString> backup;
    if (ops_.exists(step.target)) {
        backup = backupPath(index, step.target);
        if (FileStatus moved = ops_.move(step.target, *backup); !moved.ok()) return fileError(moved.error());
        if (!step.fresh) discards << *backup;
    }
    if (step.fresh) {
        if (FileStatus placed = ops_.move(*step.fresh, step.target); !placed.ok()) {
            if (backup && !ops_.move(*backup, step.target).ok())
                done.push_back({step.target, backup, false}); // the rollback tries once more
            return fileError(placed.error());
        }
    }
    done.push_back({step.target, backup, bool(step.fresh)});
    return {};
}

bool ExportBundle::rollback(const std::vector<Committed>& done) {
    bool whole = true;
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
        if (it->placedNew && !ops_.removeAll(it->target).ok()) whole = false;
        if (it->backup && ops_.exists(*it->backup) && !ops_.move(*it->backup, it->target).ok()) whole = false;
    }
    if (!whole) logExport("EROARE: restaurarea nu s-a încheiat; părțile vechi rămân în " + staging_);
    return whole;
}

bool ExportBundle::discardAll(const QStringList& discards) {
    bool whole = true;
    for (const QString& backup : discards) {
        const QString named = staging_ + "/" + fileName(backup).remove("backup_2_");
        if (named != backup && !ops_.move(backup, named).ok()) {
            whole = false;
            continue;
        }
        if (!discard(named).ok()) whole = false;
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

void ExportBundle::finish(bool keepStaging) {
    if (!keepStaging) (void)ops_.removeAll(staging_); // a leftover folder is no failure of the export
}

} // namespace zuvo::app
