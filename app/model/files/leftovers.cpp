#include "model/files/leftovers.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include "model/files/file_lock.h"
#include "model/files/file_ops.h"
#include "model/files/render_folders.h"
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

// Removes the entries of `dir` that `matches` names (files only unless
// `folders`), adding them to `swept`.
void sweep(const QString& dir, const QRegularExpression& matches, bool folders, Swept& swept) {
    for (const QFileInfo& item : QDir(dir).entryInfoList(kindsOf(folders))) {
        if (!matches.match(item.fileName()).hasMatch() || (folders && item.isSymLink())) continue;
        remove(item, swept);
    }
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
    static const QRegularExpression partial(QStringLiteral("^\\..+\\.partial\\.wav$"));
    static const QRegularExpression replacing(QStringLiteral("^\\..+\\.zuvo-tmp-[0-9a-f]{6}$"));
    Swept swept;
    const QString imported = QDir(supportDir).filePath(QStringLiteral("Imported"));
    sweep(imported, partial, false, swept);
    sweep(imported, replacing, false, swept);
    sweep(supportDir, replacing, false, swept);
    return swept;
}

Swept sweepDeadRenderFolders(const QString& workDir) {
    Swept swept;
    const QDir work(workDir);
    const QString out = work.filePath(QStringLiteral("out"));
    const QString audition = work.filePath(QStringLiteral("audition"));
    // A claim whose lock no one holds: its owner is gone. Its folders go
    // while the lock is held, then the lock file.
    static const QRegularExpression lockName(QStringLiteral("^([0-9a-f]{8})\\.lock$"));
    for (const QString& name : QDir(out).entryList(kindsOf(false))) {
        const QRegularExpressionMatch m = lockName.match(name);
        if (!m.hasMatch()) continue;
        FileLock lock(QDir(out).filePath(name));
        if (lock.takeExclusive() != FileLock::State::held) continue;
        for (const QString& dir : {out, audition}) {
            const QFileInfo folder(QDir(dir).filePath(m.captured(1)));
            if (folder.isDir() && !folder.isSymLink()) remove(folder, swept);
        }
        lock.releaseAndRemove();
    }
    // A claimed folder without its lock file: the lock comes first and goes
    // last, so no one owns it.
    for (const QString& dir : {out, audition}) {
        for (const QFileInfo& item : QDir(dir).entryInfoList(kindsOf(true))) {
            if (!RenderFolders::isId(item.fileName()) || item.isSymLink() ||
                QFileInfo::exists(RenderFolders::lockPath(workDir, item.fileName())))
                continue;
            remove(item, swept);
        }
    }
    return swept;
}

Swept sweepWorkLeftovers(const QString& workDir) {
    static const QRegularExpression number(QStringLiteral("^[0-9]+$"));
    static const QRegularExpression stems(QStringLiteral("^export-[0-9a-f]{8}$"));
    Swept swept;
    const QDir work(workDir);
    sweep(work.filePath(QStringLiteral("out")), number, true, swept);
    sweep(work.filePath(QStringLiteral("audition")), number, true, swept);
    sweep(workDir, stems, true, swept);
    return swept;
}

QString workLockPath(const QString& workDir) { return QDir(workDir).filePath(QStringLiteral("owner.lock")); }

void sweepAtStart(const FileLock& owner, FileLock& work, const QString& supportDir, const QString& workDir) {
    if (owner.held()) logSwept(sweepSupportLeftovers(supportDir), supportDir);

    FileLock::State state = work.takeExclusive();
    Swept swept = sweepDeadRenderFolders(workDir);
    if (state == FileLock::State::held) {
        const Swept alone = sweepWorkLeftovers(workDir);
        swept.items += alone.items;
        swept.bytes += alone.bytes;
    }
    logSwept(swept, workDir);
    // Shared from now on. Another start may hold it alone for the moment of
    // its own sweep, which is short.
    for (int tries = 0; state != FileLock::State::unavailable; ++tries) {
        state = work.takeShared();
        if (state != FileLock::State::busy || tries == 40) break;
        QThread::msleep(50);
    }
    if (state != FileLock::State::held)
        Log::write(kSweepCategory,
                   QStringLiteral("AVERTISMENT: dosarul de lucru nu poate fi rezervat: ") +
                       (state == FileLock::State::busy ? work.path() + QStringLiteral(": ocupat") : work.error()));
}

} // namespace zuvo::app
