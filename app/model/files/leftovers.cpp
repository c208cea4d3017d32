#include "model/files/leftovers.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <functional>

#include "model/files/render_folders.h"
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

namespace {

// What the application writes into its render folders, by name: the files
// of a folder, and its folders each with what goes into it.
struct Layout {
    QRegularExpression files;
    std::vector<std::pair<QRegularExpression, const Layout*>> folders;
};

QRegularExpression whole(const QString& pattern) {
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern));
}

// One render of the engine: its request, mix, report and peak table, its
// waveforms, and the temporaries the engine writes them under.
const Layout& renderLayout() {
    static const Layout wave{whole("(?:.+\\.zuwv|index\\.json)(?:\\.tmp-[0-9]+)?"), {}};
    static const Layout render{
        whole("(?:(?:spec|report|peaks)\\.json|mix\\.wav)(?:\\.tmp-[0-9]+)?|\\.zuvo-spill-[A-Za-z0-9]{6}"),
        {{whole("wave"), &wave}}};
    return render;
}

// "out/<id>": render generations (a processed and an original render) and
// the export's stems renders; "audition/<id>": excerpt sets, a render per
// variant.
const Layout& rendersLayout() {
    static const Layout generation{whole("(?!)"), {{whole("p|o"), &renderLayout()}}};
    static const Layout renders{whole("(?!)"),
                                {{whole("[0-9]+"), &generation}, {whole("export-[0-9a-f]{8}"), &renderLayout()}}};
    return renders;
}

const Layout& excerptsLayout() {
    static const Layout set{whole("(?!)"), {{whole(".+"), &renderLayout()}}};
    static const Layout excerpts{whole("(?!)"), {{whole("[0-9]+"), &set}}};
    return excerpts;
}

// Removes from `dir` what `layout` names (regular files; real folders once
// what they hold of the application's is gone and nothing else is left);
// adds what else is there to `left`, by its path.
void removeOwn(const QString& dir, const Layout& layout, Swept& swept, QStringList& left) {
    for (const QString& name : QDir(dir).entryList(kindsOf(true) | QDir::Files)) {
        const QString path = dir + "/" + name;
        const auto id = identityOf(path);
        if (!id) continue;
        if (id->kind == FileIdentity::Kind::file && layout.files.match(name).hasMatch()) {
            if (FileOps::system().removeAll(path).ok()) {
                ++swept.items;
                swept.bytes += id->size;
            } else {
                left << path;
            }
            continue;
        }
        const auto folder = std::find_if(layout.folders.begin(), layout.folders.end(),
                                         [&](const auto& f) { return f.first.match(name).hasMatch(); });
        if (id->kind != FileIdentity::Kind::folder || folder == layout.folders.end()) {
            left << path;
            continue;
        }
        const qsizetype before = left.size();
        removeOwn(path, *folder->second, swept, left);
        if (left.size() == before && !QDir().rmdir(path)) left << path;
    }
}

void warnLeft(const QString& what) { Log::write(kSweepCategory, QStringLiteral("AVERTISMENT: ") + what); }

// Removes what the application wrote into a dead claim's folder `dir`, its
// mark last, and the folder when nothing else is in it; logs what stays.
void sweepRenderFolder(const QString& dir, const Layout& layout, Swept& swept) {
    QStringList left;
    removeOwn(dir, layout, swept, left);
    // The mark goes last: a sweep cut off finds the folder marked still.
    const QString mark = dir + "/" + RenderFolders::markName();
    left.removeAll(mark);
    if (FileOps::system().removeAll(mark).ok() && left.isEmpty() && QDir().rmdir(dir)) {
        ++swept.items;
        return;
    }
    if (left.isEmpty()) return;
    constexpr int kNamed = 20;
    QStringList named;
    for (const QString& path : left.mid(0, kNamed)) named << QDir(dir).relativeFilePath(path);
    if (left.size() > kNamed) named << QStringLiteral("… (%1 în total)").arg(left.size());
    warnLeft(QStringLiteral("în %1, al unui proces oprit, rămâne ce nu a scris aplicația: %2")
                 .arg(dir, named.join(QStringLiteral(", "))));
}

} // namespace

Swept sweepDeadRenderFolders(const QString& workDir) {
    Swept swept;
    const QDir work(workDir);
    const QString out = work.filePath(QStringLiteral("out"));
    const QString audition = work.filePath(QStringLiteral("audition"));
    using Mark = RenderFolders::Mark;
    // A folder that a claim made, whose claim no one holds: its lock is
    // free (its owner is gone) or gone (the lock comes first and goes last).
    for (const auto& [dir, layout] : {std::pair(out, &rendersLayout()), std::pair(audition, &excerptsLayout())}) {
        if (!isRealDir(dir)) continue;
        for (const QString& id : QDir(dir).entryList(kindsOf(true))) {
            const QString folder = dir + "/" + id;
            if (!RenderFolders::isId(id)) continue;
            const Mark mark = RenderFolders::markOf(folder, id);
            if (mark == Mark::none) continue;
            FileLock lock(RenderFolders::lockPath(workDir, id));
            if (FileOps::system().exists(lock.path()) && lock.takeExclusive() != FileLock::State::held) continue;
            if (mark == Mark::earlier)
                warnLeft(folder + ": dosar de randare al unei versiuni anterioare; lăsat neatins");
            else if (mark == Mark::other)
                warnLeft(folder + ": nu este dosarul pe care îl numește semnul său; lăsat neatins");
            else sweepRenderFolder(folder, *layout, swept);
        }
    }
    // The lock files of claims that no marked folder is left of.
    static const QRegularExpression lockName(QStringLiteral("^([0-9a-f]{8})\\.lock$"));
    if (!isRealDir(out)) return swept;
    for (const QString& name : QDir(out).entryList(kindsOf(false))) {
        const QRegularExpressionMatch m = lockName.match(name);
        if (!m.hasMatch()) continue;
        const QString id = m.captured(1);
        if (RenderFolders::markOf(out + "/" + id, id) != Mark::none ||
            RenderFolders::markOf(audition + "/" + id, id) != Mark::none)
            continue;
        FileLock lock(out + "/" + name);
        if (lock.takeExclusive() != FileLock::State::held) continue;
        const Mark mark = RenderFolders::lockMarkOf(lock.path(), lock.content(1024), id);
        if (mark == Mark::made) {
            lock.releaseAndRemove();
            ++swept.items;
        } else if (mark != Mark::none) {
            warnLeft(lock.path() + ": nu se știe făcut de aplicație; lăsat neatins");
        }
    }
    return swept;
}

} // namespace zuvo::app
