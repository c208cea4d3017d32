#include "model/files/leftovers.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <functional>

#include "model/files/render_folders.h"
#include "model/files/temp_records.h"
#include "shell/base/atomic_file.h"
#include "shell/base/file_lock.h"
#include "shell/base/file_ops.h"
#include "shell/base/log.h"

namespace zuvo::app {

namespace {

const QString kSweepCategory = QStringLiteral("app");

qint64 sizeOf(const QFileInfo& item) {
    if (!item.isDir() || item.isSymLink()) return item.isSymLink() ? 0 : item.size();
    qint64 total = 0;
    QDirIterator it(item.filePath(), QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) total += it.nextFileInfo().size();
    return total;
}

// Removes one item, adding it to `swept`.
void remove(const QFileInfo& item, Swept& swept) {
    const qint64 bytes = sizeOf(item);
    if (FileStatus removed = FileOps::system().removeAll(item.filePath()); !removed.ok()) {
        Log::write(kSweepCategory, QStringLiteral("AVERTISMENT: rest neșters: ") + removed.error().message);
        return;
    }
    ++swept.items;
    swept.bytes += bytes;
}

QDir::Filters kindsOf(bool folders) {
    return (folders ? QDir::Dirs : QDir::Files) | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
}

// Removes the files of `dir` whose names `matches` takes, adding them to
// `swept`.
void sweep(const QString& dir, const std::function<bool(const QString& name)>& matches, Swept& swept) {
    for (const QFileInfo& item : QDir(dir).entryInfoList(kindsOf(false)))
        if (matches(item.fileName())) remove(item, swept);
}

void logSwept(const Swept& swept, const QString& where) {
    if (swept.items == 0) return;
    Log::write(kSweepCategory, QStringLiteral("resturi ale unor procese oprite, șterse din %1: %2 (%3 MB)")
                                   .arg(where)
                                   .arg(swept.items)
                                   .arg(QString::number(double(swept.bytes) / 1e6, 'f', 1)));
}

} // namespace

Swept sweepSupportLeftovers(const QString& supportDir) {
    static const QRegularExpression partialName(QStringLiteral("^\\..+\\.partial\\.wav$"));
    const auto partial = [](const QString& name) { return partialName.match(name).hasMatch(); };
    const auto replacing = [](const QString& name) { return hiddenTempTarget(name).has_value(); };
    Swept swept;
    const QString imported = QDir(supportDir).filePath(QStringLiteral("Imported"));
    sweep(imported, partial, swept);
    sweep(imported, replacing, swept);
    sweep(supportDir, replacing, swept);
    return swept;
}

Swept sweepDeadRenderFolders(const QString& workDir) {
    Swept swept;
    const QDir work(workDir);
    const QString out = work.filePath(QStringLiteral("out"));
    std::vector<QString> dirs;
    for (const QString& dir : {out, work.filePath(QStringLiteral("audition"))})
        if (isRealDir(dir)) dirs.push_back(dir);
    // A marked folder whose claim no one holds: its lock is free (its
    // owner is gone) or gone (the lock comes first and goes last).
    for (const QString& dir : dirs) {
        for (const QFileInfo& item : QDir(dir).entryInfoList(kindsOf(true))) {
            const QString id = item.fileName();
            if (!RenderFolders::isId(id) || !RenderFolders::isMarked(item.filePath(), id)) continue;
            FileLock lock(RenderFolders::lockPath(workDir, id));
            if (FileOps::system().exists(lock.path()) && lock.takeExclusive() != FileLock::State::held) continue;
            remove(item, swept);
        }
    }
    // The marked lock files of claims whose folders are gone.
    static const QRegularExpression lockName(QStringLiteral("^([0-9a-f]{8})\\.lock$"));
    if (!isRealDir(out)) return swept;
    for (const QString& name : QDir(out).entryList(kindsOf(false))) {
        const QRegularExpressionMatch m = lockName.match(name);
        if (!m.hasMatch()) continue;
        const QString id = m.captured(1);
        if (FileOps::system().exists(QDir(out).filePath(id)) ||
            FileOps::system().exists(work.filePath("audition/" + id)))
            continue;
        FileLock lock(QDir(out).filePath(name));
        if (lock.takeExclusive() != FileLock::State::held || lock.content(256) != RenderFolders::lockMark(id)) continue;
        lock.releaseAndRemove();
        ++swept.items;
    }
    return swept;
}

void sweepAtStart(const FileLock& owner, const QString& supportDir, const QString& workDir) {
    if (owner.held()) {
        Swept swept = sweepSupportLeftovers(supportDir);
        const Swept recorded = TempRecords(TempRecords::dirIn(supportDir)).sweep();
        swept.items += recorded.items;
        swept.bytes += recorded.bytes;
        logSwept(swept, supportDir);
    }
    logSwept(sweepDeadRenderFolders(workDir), workDir);
}

} // namespace zuvo::app
