// The sweep of the render folders of dead claims (leftovers.h).
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>

#include "model/files/leftovers.h"
#include "model/files/render_folders.h"
#include "model/files/sweep_log.h"
#include "shell/core/file_lock.h"
#include "shell/core/hex_digits.h"
#include "shell/core/log.h"
#include "shell/core/open_folder.h"

namespace zuvo::app {

namespace {

// Whether a name is one the application gives.
using Names = std::function<bool(const QString& name)>;

// What the application writes into its render folders, by name: the files
// of a folder, and its folders each with what goes into it.
struct Layout {
    Names files;
    std::vector<std::pair<Names, const Layout*>> folders;
};

Names whole(const QString& pattern) {
    return [re = QRegularExpression(QRegularExpression::anchoredPattern(pattern))](const QString& name) {
        return re.match(name).hasMatch();
    };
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
    const Names exportFolder = [](const QString& name) { return isHexName(name, u"export-", 8); };
    static const Layout generation{whole("(?!)"), {{whole("p|o"), &renderLayout()}}};
    static const Layout renders{whole("(?!)"), {{whole("[0-9]+"), &generation}, {exportFolder, &renderLayout()}}};
    return renders;
}

const Layout& excerptsLayout() {
    static const Layout set{whole("(?!)"), {{whole(".+"), &renderLayout()}}};
    static const Layout excerpts{whole("(?!)"), {{whole("[0-9]+"), &set}}};
    return excerpts;
}

// What a sweep of a render folder leaves in it, by path in the folder:
// what the application did not write, and where something is mounted
// (another disk, or a folder of the same disk mounted there), which it never
// enters.
struct Kept {
    QStringList theirs;
    QStringList mounted;
    qsizetype size() const { return theirs.size() + mounted.size(); }
};

// Where a render folder is: its disk and the mount it is reached through.
// The sweep of it stays there.
struct Mount {
    qint64 device = 0;
    std::optional<quint64> id;
};

// Removes from the opened folder `dir` (at `at` in the render folder, on
// `mount`) what `layout` names: regular files, by unlinking them, and real
// folders once what they hold of the application's is gone and nothing
// else is left. Adds what else is there to `kept`. A folder is entered only
// as the very one looked at, opened by its name in `dir`, and only on the
// render folder's own mount: a link or another folder put in its place
// meanwhile is left, and so is a mount point, whatever its disk.
void removeOwn(const OpenFolder& dir, const QString& at, const Mount& mount, const Layout& layout, Swept& swept,
               Kept& kept) {
    for (const QString& name : dir.names()) {
        const QString item = at.isEmpty() ? name : at + "/" + name;
        const auto id = dir.identityOf(name);
        if (!id) continue;
        if (at.isEmpty() && name == RenderFolders::markName() && isFile(id)) continue; // the mark goes last
        if (isFile(id) && layout.files(name)) {
            // A file mounted over one is not unlinked.
            if (const FileStatus removed = dir.removeFile(name); removed.ok()) swept.add(id->size);
            else (removed.error().errorNumber == EBUSY ? kept.mounted : kept.theirs) << item;
            continue;
        }
        const auto folder =
            std::find_if(layout.folders.begin(), layout.folders.end(), [&](const auto& f) { return f.first(name); });
        if (id->kind != FileIdentity::Kind::folder || folder == layout.folders.end()) {
            kept.theirs << item;
            continue;
        }
        if (id->device != mount.device) {
            kept.mounted << item;
            continue;
        }
        const auto inner = dir.folder(name);
        if (!inner || !sameItem(inner->identity(), id, Since::written)) {
            kept.theirs << item;
            continue;
        }
        // A folder of the same disk mounted there has the same device: its
        // mount tells it, as opened.
        if (inner->mount() != mount.id) {
            kept.mounted << item;
            continue;
        }
        const qsizetype before = kept.size();
        removeOwn(*inner, item, mount, *folder->second, swept, kept);
        if (kept.size() == before && !dir.removeEmptyFolder(name).ok()) kept.theirs << item;
    }
}

// The most of a lock file's mark that is read.
constexpr qint64 kMaxLockMark = 1024;

// What the sweep leaves, a line a kind.
const QString kKept = QStringLiteral("dosare de randare păstrate: nu se poate dovedi că procesul lor s-a oprit "
                                     "(fișierul de blocare lipsește sau dosarul nu poate fi blocat)");
const QString kEarlier = QStringLiteral("dosare de randare ale unor versiuni anterioare, lăsate neatinse");
const QString kOther =
    QStringLiteral("dosare care nu sunt cele pe care le numesc semnele lor (copii puse în locul lor), lăsate neatinse");
const QString kKeptByCopy = QStringLiteral("dosare de randare păstrate: fișierul lor de blocare nu se știe făcut de "
                                           "aplicație (o copie pusă în locul lui), deci nu spune dacă procesul lor "
                                           "s-a oprit");
const QString kKeptByLink = QStringLiteral("dosare de randare păstrate: fișierul lor de blocare este o legătură, care "
                                           "nu se urmează, deci nu spune dacă procesul lor s-a oprit");
const QString kUnknownLock = QStringLiteral("fișiere de blocare care nu se știu făcute de aplicație, lăsate neatinse");

// Removes what the application wrote into a dead claim's folder `name` of
// `parent`, open as `dir`, then its mark unless a mount is kept in it, and
// the folder when nothing else is in it; logs what stays. Whether its mark
// is gone.
bool sweepRenderFolder(const OpenFolder& parent, const QString& name, const OpenFolder& dir, const Layout& layout,
                       Swept& swept) {
    const auto own = dir.identity();
    if (!own) return false;
    Kept kept;
    removeOwn(dir, QString(), Mount{own->device, dir.mount()}, layout, swept, kept);
    // The mark goes last, and only as a file: a sweep cut off finds the
    // folder marked still. It stays while a mount is kept in the folder, so
    // that a start after the mount has gone sweeps what it leaves.
    const bool mountKept = !kept.mounted.isEmpty();
    bool unmarked = false;
    if (!mountKept) {
        const FileStatus unmark = dir.removeFile(RenderFolders::markName());
        unmarked = unmark.ok() || unmark.error().errorNumber == ENOENT;
    }
    if (unmarked && kept.size() == 0 && parent.removeEmptyFolder(name).ok()) {
        swept.add();
        return true;
    }
    if (!unmarked && !mountKept && !kept.theirs.contains(RenderFolders::markName()))
        kept.theirs << RenderFolders::markName();
    if (!kept.theirs.isEmpty())
        logWarning(QStringLiteral("în %1, al unui proces oprit, rămâne ce nu a scris aplicația: %2")
                       .arg(Log::shortName(dir.path()), Log::named(kept.theirs)));
    if (!kept.mounted.isEmpty())
        logWarning(QStringLiteral("în %1, al unui proces oprit, rămân neatinse locurile unde este montat altceva "
                                  "(alt disc sau un dosar montat acolo): %2")
                       .arg(Log::shortName(dir.path()), Log::named(kept.mounted)));
    return unmarked;
}

// A claim's folder or lock file ("<id>", "<id>.lock") by the length of its
// name alone: the names of a flood of the editor's files in out/ are not
// even decoded.
bool mayBeClaims(QByteArrayView name) {
    constexpr qsizetype digits = RenderFolders::kIdDigits;
    return name.size() == digits || name.size() == digits + qsizetype(sizeof(".lock") - 1);
}

} // namespace

Swept sweepDeadRenderFolders(const QString& workDir, FileOps& ops) {
    Swept swept;
    const auto work = OpenFolder::named(ops, workDir);
    if (!work) {
        logUnopened(work.error());
        return swept;
    }
    using Mark = RenderFolders::Mark;
    QSet<QString> marked; // the claims with a marked folder left
    QStringList lockIds;  // of the lock files in out/
    SweepLog log;
    for (const auto& [kind, layout] : {std::pair(QStringLiteral("out"), &rendersLayout()),
                                       std::pair(QStringLiteral("audition"), &excerptsLayout())}) {
        const auto dir = work->folder(kind);
        if (!dir) {
            if (dir.error().errorNumber != ENOENT) logUnopened(dir.error());
            continue;
        }
        for (const QString& id : dir->names(mayBeClaims)) {
            const auto lockId = kind == QLatin1String("out") ? RenderFolders::lockIdOf(id) : std::nullopt;
            if (lockId) lockIds << *lockId;
            if (!RenderFolders::isId(id)) continue;
            // A look at its mark first: an editor's folder under a claim's
            // name is not even opened.
            if (!isFile(dir->identityOf(id + "/" + RenderFolders::markName()))) continue;
            auto folder = dir->folder(id);
            if (!folder) continue;
            const Mark mark = RenderFolders::markOf(*folder, id);
            if (mark == Mark::none) continue;
            marked.insert(id);
            // A folder that a claim made, whose claim no one holds: its own
            // lock is free, and so is its lock file or it is gone (the lock
            // file comes first and goes last). A folder marked without its
            // own lock has nothing but its lock file to tell: without it,
            // or with another file in its place, its claim may be alive.
            FileLock lock(RenderFolders::lockPath(workDir, id));
            const bool lockFile = ops.exists(lock.path());
            // A link in the lock file's place is not followed: like a copy,
            // it tells nothing of the claim.
            bool linked = false;
            if (lockFile && lock.takeExclusive() != FileLock::State::held) {
                linked = lock.problem() == FileLock::Problem::cannotOpen && lock.errorNumber() == ELOOP;
                if (!linked) continue;
            }
            if (mark == Mark::made) {
                const FileLock::State own = folder->lock();
                if (own == FileLock::State::busy) continue;
                if (own == FileLock::State::unavailable) {
                    log.add(kKept, folder->path());
                    continue;
                }
            } else if (linked) {
                log.add(mark == Mark::other ? kOther : kKeptByLink, folder->path());
                continue;
            } else if (mark == Mark::madeUnlocked) {
                // Its lock file tells only as the claim's own, which its
                // mark proves: a copy put in its place is free whatever
                // holds the claim.
                if (!lockFile) {
                    log.add(kKept, folder->path());
                    continue;
                }
                if (RenderFolders::lockMarkOf(lock.path(), lock.content(kMaxLockMark), id) != Mark::made) {
                    log.add(kKeptByCopy, folder->path());
                    continue;
                }
            }
            if (mark == Mark::earlier) log.add(kEarlier, folder->path());
            else if (mark == Mark::other) log.add(kOther, folder->path());
            else if (sweepRenderFolder(*dir, id, *folder, *layout, swept)) marked.remove(id);
        }
    }
    // The lock files of claims that no marked folder is left of.
    for (const QString& id : lockIds) {
        if (marked.contains(id)) continue;
        FileLock lock(RenderFolders::lockPath(workDir, id));
        if (lock.takeExclusive() != FileLock::State::held) continue;
        const Mark mark = RenderFolders::lockMarkOf(lock.path(), lock.content(kMaxLockMark), id);
        if (mark == Mark::made) {
            lock.releaseAndRemove();
            swept.add();
        } else if (mark != Mark::none) {
            log.add(kUnknownLock, lock.path());
        }
    }
    log.write();
    return swept;
}

} // namespace zuvo::app
