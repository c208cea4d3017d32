/*
 * Does file and folder work mostly through direct POSIX and Linux calls, handing each failure back
 * as a status that names the operation and the path. New files are made exclusively and removed
 * again when writing, flushing or closing fails. Folder removal walks open descriptors instead of
 * paths and does not descend into other mounts. Identities come from one statx reader, whose
 * results pass through an optional view shared by the whole process under a mutex; the identity
 * comparison and the writer that reports a new file's identity build on them.
 */
#include "shell/core/file_ops.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>

#include "base/posix_file.h"

namespace zuvo::app {

namespace {

QByteArray native(const QString& path) { return QFile::encodeName(path); }

// Adds close-on-exec to every open made through here, so a child process started meanwhile does
// not inherit the descriptor.
int retryOpen(const QByteArray& path, int flags, mode_t mode = 0) {
    return openRetrying(path.constData(), flags | O_CLOEXEC, mode);
}

// Closes a freshly written file, after flushing it to the disk when asked;
// on any failure removes it and gives the error number.
int finishNew(int fd, const QByteArray& path, bool wroteAll, Flush flush = Flush::disk) {
    // With `wroteAll` false the error number is taken from errno, so nothing that changes errno
    // may come between the failed write and this call. The first error is the one kept; a later
    // failure of close does not hide it.
    int err = wroteAll ? 0 : errno;
    if (!err && flush == Flush::disk && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    if (err) ::unlink(path.constData());
    return err;
}

// Declared ahead because the two removal functions call each other, one level of folders per
// round.
int removeFolderIn(int parent, const char* name, const std::optional<quint64>& mount, std::string& failedAt);

// Removes what is in the open folder `fd`, reached through `mount`, depth
// first and never through a link; 0, or the error number of a removal that
// failed, the others done, with the item it failed at (its path in the
// folder) in `failedAt`.
int emptyFolder(int fd, const std::optional<quint64>& mount, std::string& failedAt) {
    // The folder is opened a second time because closedir() closes the descriptor it was given,
    // while `fd` belongs to the caller and is still needed for the removals below.
    const int listing = openAtRetrying(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!dir) {
        const int err = errno;
        if (listing >= 0) ::close(listing);
        return err;
    }
    // All names are gathered before the first removal: what readdir() returns is unspecified for
    // entries that change while the listing is being read.
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    ::closedir(dir);
    int failed = 0;
    for (const std::string& name : names) {
        std::string at = name;
        // Each item is first tried as a file, which also removes a link itself and not what it
        // points to. Linux answers EISDIR for a folder, and only then is it entered.
        int err = ::unlinkat(fd, name.c_str(), 0) == 0 ? 0 : errno;
        if (err == EISDIR) err = removeFolderIn(fd, name.c_str(), mount, at);
        // Only the first failure is reported, but the loop goes on, so as much as possible is
        // removed. `at` is the bare name for a file and the longer path that removeFolderIn()
        // gives for a folder.
        if (err && !failed) {
            failed = err;
            failedAt = at;
        }
    }
    return failed;
}

// Removes the folder `name` of the open folder `parent`, with what is in
// it, when it is reached through `mount`, the parent's: a folder where
// something is mounted (another disk, or a folder of the same disk mounted
// there) is left with what is in it. `failedAt`: the path in `parent` of
// the item a removal failed at, when one did.
int removeFolderIn(int parent, const char* name, const std::optional<quint64>& mount, std::string& failedAt) {
    failedAt = name;
    // O_NOFOLLOW makes this fail when the folder was swapped for a link after the caller saw a
    // folder, so the removal cannot wander out of the tree.
    const int fd = openAtRetrying(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    std::string inside;
    // EBUSY stands for a folder reached through another mount; `inside` then stays empty and the
    // failure names the folder itself.
    int err = mountOf(fd) == mount ? emptyFolder(fd, mount, inside) : EBUSY;
    ::close(fd);
    // The path grows on the way back up: a failure at "c" in "b" in "a" comes out of "b" as "b/c"
    // and out of "a" as "a/b/c".
    if (err && !inside.empty()) failedAt += "/" + inside;
    // Tried only when the emptying succeeded; otherwise ENOTEMPTY would take the place of the real
    // reason.
    if (!err && ::unlinkat(parent, name, AT_REMOVEDIR) != 0) err = errno;
    return err;
}

// The home Trash below the data folder, made as Qt makes it (the Trash
// folder for the owner only) when it is missing.
bool homeTrashReady(const QString& data) {
    if (!QDir().mkpath(data)) return false;
    const QByteArray trash = native(data + "/Trash");
    if (::mkdir(trash.constData(), 0700) != 0 && errno != EEXIST) return false;
    for (const char* sub : {"/files", "/info"}) {
        if (::mkdir((trash + sub).constData(), 0700) != 0 && errno != EEXIST) return false;
    }
    // EEXIST above also comes for a plain file of that name, so this check decides whether both
    // are folders.
    return QFileInfo(data + "/Trash/files").isDir() && QFileInfo(data + "/Trash/info").isDir();
}

// Makes the folder `path`, or finds one there (links followed): 0, or the
// system's error number.
int makeFolderOrFind(const QByteArray& path) {
    if (::mkdir(path.constData(), 0777) == 0) return 0;
    const int err = errno;
    struct stat st;
    // stat() follows links, so a link to a folder counts as found. A link that leads nowhere keeps
    // EEXIST, which folderFailure() puts into words.
    return err == EEXIST && ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : err;
}

qint64 mtimeNsOf(const struct stat& st) { return qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec; }

// The digest of every item below a folder (links not followed): names,
// kinds, sizes and modification times, in name order.
QByteArray contentsDigest(const QString& dir) {
    // The paths are taken relative to `dir`, so the digest stays the same when the whole folder is
    // moved or renamed.
    QStringList items;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString item = it.next();
        struct stat st;
        // An item that vanished between the listing and this call is left out and does not fail
        // the digest.
        if (::lstat(native(item).constData(), &st) != 0) continue;
        items << QDir(dir).relativeFilePath(item) + "\t" + QString::number(st.st_mode & S_IFMT) + "\t" +
                     QString::number(st.st_size) + "\t" + QString::number(mtimeNsOf(st));
    }
    // The iterator promises no order; without sorting, the same contents could give different
    // digests.
    items.sort();
    return QCryptographicHash::hash(items.join('\n').toUtf8(), QCryptographicHash::Sha1).toHex();
}

} // namespace

// A link counts as existing even when its target is gone. Any failure of lstat, a denied folder on
// the way included, reads as not existing.
bool FileOps::exists(const QString& path) const {
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0;
}

// Makes one level only: the parent must be there, and a folder already at `path` is a failure.
// makePath() is the one that accepts both cases.
FileStatus FileOps::makeDir(const QString& path) {
    if (::mkdir(native(path).constData(), 0777) != 0) return fileFailure("creare folder", path, errno);
    return {};
}

FileStatus FileOps::writeNew(const QString& path, const QByteArray& bytes, Flush flush) {
    const QByteArray p = native(path);
    // O_EXCL fails on anything already at the path, even a dangling link. So when finishNew()
    // unlinks after an error, it removes the file made here and not an older one.
    const int fd = retryOpen(p, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return fileFailure("scriere", path, errno);
    if (const int err = finishNew(fd, p, writeAll(fd, bytes.constData(), size_t(bytes.size())), flush))
        return fileFailure("scriere", path, err);
    return {};
}

// Two routes lead to the same result. Where nameless files are possible, the content is written
// first and the file linked to its name at the end; otherwise it is created under its name and
// then filled. `made` is called once, as early as the identity proves the file, and its failure
// undoes the file on either route.
FileStatus FileOps::writeNewKnown(const QString& path, const QByteArray& bytes, Flush flush,
                                  const std::function<FileStatus(const FileIdentity&)>& made) {
    const QByteArray p = native(path);
    // The identity of `fd`, told when it proves the file from here on (a
    // birth time, or `done`: nothing more is done to the file).
    const auto tell = [&](int fd, bool done, bool& told) -> FileStatus {
        // The first telling wins; the later calls of this helper then do nothing.
        if (told) return {};
        const std::optional<FileIdentity> id = identityOf(fd);
        if (!id) return fileFailure("scriere", path, errno);
        if (!provesFile(*id, done)) return {};
        told = true;
        return made(*id);
    };
    const auto write = [&](int fd) {
        int err = writeAll(fd, bytes.constData(), size_t(bytes.size())) ? 0 : errno;
        if (!err && flush == Flush::disk && ::fsync(fd) != 0) err = errno;
        return err;
    };
    // Closes `fd` and, when `named`, removes the file, giving `why`.
    const auto drop = [&](int fd, bool named, FileStatus why) {
        ::close(fd);
        // A file that never got a name needs no unlink: closing its last descriptor frees it.
        if (named) ::unlink(p.constData());
        return why;
    };
    bool told = false;
    int fd = -1;
    if (makesNamelessFiles()) {
        // O_TMPFILE takes the folder, not the file's path, and the file lands on that folder's
        // file system, as the later link requires.
        fd = retryOpen(native(parentDir(path)), O_TMPFILE | O_WRONLY, 0666);
        // These three errors mean that the kernel or file system cannot make nameless files, so
        // the named route below is taken. Others, such as a full disk or a denied folder, are
        // final.
        if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return fileFailure("scriere", path, errno);
    }
    if (fd < 0) {
        // Named at once.
        fd = retryOpen(p, O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0) return fileFailure("scriere", path, errno);
        // Told before the content goes in when the identity already proves the file; if not, the
        // telling waits until the writing is done.
        if (FileStatus known = tell(fd, false, told); !known.ok()) return drop(fd, true, known);
        if (const int err = write(fd)) return drop(fd, true, fileFailure("scriere", path, err));
    } else {
        if (const int err = write(fd)) return drop(fd, false, fileFailure("scriere", path, err));
        // Comes before the link, so that the witness can know the file before its name appears in
        // the folder.
        if (FileStatus known = tell(fd, false, told); !known.ok()) return drop(fd, false, known);
        // Following this link in /proc gives the open file its name without special rights. The
        // ENOENT fallback names it by the descriptor alone, for when /proc is not there. linkat()
        // does not replace an existing file, so both keep the rule that the target must be new.
        const QByteArray open = "/proc/self/fd/" + QByteArray::number(fd);
        int linked = ::linkat(AT_FDCWD, open.constData(), AT_FDCWD, p.constData(), AT_SYMLINK_FOLLOW);
        if (linked != 0 && errno == ENOENT) linked = ::linkat(fd, "", AT_FDCWD, p.constData(), AT_EMPTY_PATH);
        if (linked != 0) return drop(fd, false, fileFailure("scriere", path, errno));
    }
    // Written and named: told, then closed (flushed already where asked).
    if (FileStatus known = tell(fd, true, told); !known.ok()) return drop(fd, true, known);
    // Flush::system avoids a second fsync, since write() has already done it where asked. A
    // failing close still removes the file.
    if (const int err = finishNew(fd, p, true, Flush::system)) return fileFailure("scriere", path, err);
    return {};
}

FileStatus FileOps::copyFile(const QString& from, const QString& to) {
    const int in = retryOpen(native(from), O_RDONLY);
    if (in < 0) return fileFailure("copiere din", from, errno);
    const QByteArray p = native(to);
    const int out = retryOpen(p, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return fileFailure("copiere în", to, err);
    }
    // Copies in pieces of 1 MiB, so memory use does not grow with the file.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    bool ok = true;
    bool readFailed = false;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), size_t(buffer.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            readFailed = true;
            break;
        }
        if (n == 0) break;
        if (!writeAll(out, buffer.constData(), size_t(n))) {
            ok = false;
            break;
        }
    }
    // Saved before close(), which may change errno. A read failure is reported against the source,
    // a write failure against the target.
    const int readErr = readFailed ? errno : 0;
    ::close(in);
    if (readFailed) {
        ::close(out);
        ::unlink(p.constData());
        return fileFailure("copiere din", from, readErr);
    }
    // Uses the default flush, so a copy that reports success has been synced to the disk.
    if (const int err = finishNew(out, p, ok)) return fileFailure("copiere în", to, err);
    return {};
}

FileStatus FileOps::move(const QString& from, const QString& to) {
    const QByteArray a = native(from);
    const QByteArray b = native(to);
    // The kernel checks and renames in one step, so an item that appears at the target meanwhile
    // is refused with EEXIST and not overwritten.
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return fileFailure("mutare", from + " → " + to, errno);
    // A file system without the no-replace flag: check, then rename.
    if (exists(to)) return fileFailure("mutare", from + " → " + to, EEXIST);
    if (::rename(a.constData(), b.constData()) != 0) return fileFailure("mutare", from + " → " + to, errno);
    return {};
}

// Unlike move(), this overwrites what is at `to`. Both paths must be on one file system, as
// rename() does not copy between disks.
FileStatus FileOps::replace(const QString& from, const QString& to) {
    if (::rename(native(from).constData(), native(to).constData()) != 0) return fileFailure("înlocuire", to, errno);
    return {};
}

FileStatus FileOps::removeAll(const QString& path) {
    // Cleaning drops a trailing slash: "/a/b/" would otherwise give an empty file name and "/a/b/"
    // itself as the parent.
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QByteArray p = native(absolute);
    struct stat st;
    if (::lstat(p.constData(), &st) != 0) return fileFailure("ștergere", path, errno);
    // lstat() does not follow links, so a link to a folder ends here and only the link is removed.
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(p.constData()) != 0) return fileFailure("ștergere", path, errno);
        return {};
    }
    // O_PATH needs no read permission on the parent; the descriptor serves only as the base for
    // the calls on the folder and for asking its mount.
    const int parent = openRetrying(native(parentDir(absolute)).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return fileFailure("ștergere", path, errno);
    std::string failedAt;
    const int err = removeFolderIn(parent, native(fileName(absolute)).constData(), mountOf(parent), failedAt);
    ::close(parent);
    // The item that stays, below the folder.
    if (err) return fileFailure("ștergere", parentDir(absolute) + "/" + QFile::decodeName(failedAt.c_str()), err);
    return {};
}

// With AT_FDCWD the whole path serves as the name. A folder is refused, since the flag for
// removing folders is not passed.
FileStatus FileOps::removeFile(const QString& path) { return removeIn(AT_FDCWD, path, false, path); }

int FileOps::openIn(int dir, const QString& name, int flags, const QString&) {
    // O_NOFOLLOW refuses a link only as the last part of `name`; links in earlier parts would
    // still be followed.
    return openAtRetrying(dir, native(name).constData(), flags | O_NOFOLLOW | O_CLOEXEC);
}

FileStatus FileOps::removeIn(int dir, const QString& name, bool folder, const QString& path) {
    if (::unlinkat(dir, native(name).constData(), folder ? AT_REMOVEDIR : 0) != 0)
        return fileFailure("ștergere", path, errno);
    return {};
}

FileStatus FileOps::moveToTrash(const QString& path) {
    // Without a home Trash, Qt puts the item into "files" and "info" below
    // the working folder; a Trash that cannot be made is a failure here.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString home = data + "/Trash";
    if (!homeTrashReady(data)) return FileError{"mutare la Coș " + path + ": coșul nu poate fi folosit (" + home + ")"};
    const QDir current = QDir::current();
    // Noted beforehand so that the clean-up takes away only folders that were not there before;
    // rmdir() in turn leaves one that still holds something.
    const bool hadFiles = current.exists("files");
    const bool hadInfo = current.exists("info");
    QString where;
    if (!QFile::moveToTrash(path, &where)) return FileError{"mutare la Coș " + path + ": refuzată de sistem"};
    // A relative answer shows that the item landed below the working folder: for "files/a.txt" the
    // record to delete is "info/a.txt.trashinfo". The call fails even when the item is brought
    // back, because it is not in the Trash.
    if (QDir::isRelativePath(where)) {
        // The Trash went away meanwhile: bring the item back, and take away
        // what was made in the working folder.
        const QString landed = current.absoluteFilePath(where);
        QFile::remove(current.absoluteFilePath("info/" + fileName(where) + ".trashinfo"));
        const bool back = ::rename(native(landed).constData(), native(path).constData()) == 0;
        if (!hadFiles) current.rmdir("files");
        if (!hadInfo) current.rmdir("info");
        return FileError{"mutare la Coș " + path + ": coșul nu poate fi folosit" +
                         (back ? QString() : "; elementul a ajuns în " + landed)};
    }
    return {};
}

// Flushing a folder makes its entries durable: a rename or a new name may be lost in a power cut
// even when the file's own content was flushed.
FileStatus FileOps::syncDir(const QString& path) {
    const int fd = retryOpen(native(path), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return fileFailure("sincronizare", path, errno);
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    if (rc != 0) return fileFailure("sincronizare", path, err);
    return {};
}

std::optional<qint64> FileOps::freeBytes(const QString& folder) const {
    const QStorageInfo disk(folder);
    if (!disk.isValid() || !disk.isReady()) return std::nullopt;
    // The space open to this user, which can be less than what is free, as file systems may keep a
    // reserve for root.
    return disk.bytesAvailable();
}

FileOps& FileOps::system() {
    static FileOps ops;
    return ops;
}

namespace {

qint64 nsOf(const struct statx_timestamp& t) { return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

std::mutex& viewMutex() {
    static std::mutex m;
    return m;
}

std::function<void(FileIdentity&)>& identityView() {
    static std::function<void(FileIdentity&)> view;
    return view;
}

// `statx` of the item `path` names under `dir` (AT_FDCWD for a path, an
// open file with an empty path).
std::optional<FileIdentity> identityAt(int dir, const QByteArray& path, int flags) {
    struct statx sx {};
    if (::statx(dir, path.constData(), flags | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return std::nullopt;
    FileIdentity id;
    id.device = qint64(makedev(sx.stx_dev_major, sx.stx_dev_minor));
    id.inode = qint64(sx.stx_ino);
    id.mtimeNs = nsOf(sx.stx_mtime);
    id.ctimeNs = nsOf(sx.stx_ctime);
    // The mask tells whether the file system gave a birth time. sameItem() treats a recorded 0 as
    // having none.
    if (sx.stx_mask & STATX_BTIME) id.birthNs = nsOf(sx.stx_btime);
    if (S_ISREG(sx.stx_mode)) {
        id.kind = FileIdentity::Kind::file;
        id.size = qint64(sx.stx_size);
    } else if (S_ISDIR(sx.stx_mode)) {
        id.kind = FileIdentity::Kind::folder;
    }
    // The lock is held while the view runs, so a view must not ask for an identity or set another
    // view: the mutex is not recursive and the thread would block itself.
    const std::lock_guard lock(viewMutex());
    if (identityView()) identityView()(id);
    return id;
}

} // namespace

// `since` says what may have happened after the recording. Since::written allows new content and
// compares device, inode, kind and birth time. Since::moved also wants the same size, modification
// time and contents. The strictest also wants the change time, which a rename usually alters. A
// missing identity on either side matches nothing.
bool sameItem(const std::optional<FileIdentity>& now, const std::optional<FileIdentity>& recorded, Since since) {
    if (!now || !recorded) return false;
    const FileIdentity& a = *now;
    const FileIdentity& b = *recorded;
    if (a.device != b.device || a.inode != b.inode || a.kind != b.kind) return false;
    // A birth time tells a reused inode apart; without one the other times
    // must do.
    if (b.birthNs != 0 && a.birthNs != b.birthNs) return false;
    if (since == Since::written) return true;
    // Digests are compared only when the record has one, so `now` must have been read with
    // Contents::digest in that case or the items differ.
    if (a.size != b.size || a.mtimeNs != b.mtimeNs || (!b.contents.isEmpty() && a.contents != b.contents)) return false;
    return since == Since::moved || a.ctimeNs == b.ctimeNs;
}

std::optional<FileIdentity> identityOf(const QString& path, Contents contents) {
    std::optional<FileIdentity> id = identityAt(AT_FDCWD, native(path), AT_SYMLINK_NOFOLLOW);
    // Only folders get a digest, and only on request, as it visits every item below them.
    if (id && id->kind == FileIdentity::Kind::folder && contents == Contents::digest)
        id->contents = contentsDigest(path);
    return id;
}

std::optional<FileIdentity> identityOf(int fd) { return identityAt(fd, QByteArray(""), AT_EMPTY_PATH); }

std::optional<FileIdentity> identityIn(int dir, const QString& name) {
    return identityAt(dir, native(name), AT_SYMLINK_NOFOLLOW);
}

std::optional<quint64> mountOf(int fd) {
    struct statx sx {};
    // A kernel that does not know the mount id leaves its bit out of the mask, and the answer is
    // then none instead of a meaningless 0.
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_MNT_ID, &sx) != 0 || !(sx.stx_mask & STATX_MNT_ID))
        return std::nullopt;
    return quint64(sx.stx_mnt_id);
}

// An empty function switches the view off. The lock makes the change wait for a view that is
// running.
void viewIdentitiesAs(std::function<void(FileIdentity&)> view) {
    const std::lock_guard lock(viewMutex());
    identityView() = std::move(view);
}

FileStatus makePath(const QString& path) {
    const QString absolute = QDir(path).absolutePath();
    const QByteArray p = native(absolute);
    // The deepest folder is tried first, and only ENOENT climbs. For "/a/b/c" where only "/a"
    // exists, "c" fails, the recursion fails at nothing more than making "b", and "c" is tried
    // again. A folder that another process makes meanwhile counts as found.
    int err = makeFolderOrFind(p);
    if (err == ENOENT && absolute != QLatin1String("/")) {
        if (FileStatus parent = makePath(parentDir(absolute)); !parent.ok()) return parent;
        err = makeFolderOrFind(p);
    }
    if (err) return folderFailure("creare folder", absolute, err);
    return {};
}

bool isRealDir(const QString& path) {
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

FileError folderFailure(const char* operation, const QString& path, int err) {
    const QFileInfo item(path);
    // exists() follows the link while isSymLink() looks at the item itself, so both together pick
    // out a link whose target is missing.
    if ((err == EEXIST || err == ENOENT || err == ELOOP) && item.isSymLink() && !item.exists())
        return {QString::fromUtf8(operation) + " " + path + ": este o legătură spre " + item.symLinkTarget() +
                    ", care nu duce nicăieri",
                err};
    return fileFailure(operation, path, err);
}

FileError unfollowedFailure(const char* operation, const QString& path, int err) {
    const QFileInfo item(path);
    // Opening a link with O_NOFOLLOW gives ELOOP, or ENOTDIR when a folder was asked for. Here the
    // link may well lead somewhere; it is the following that is refused.
    if ((err == ENOTDIR || err == ELOOP) && item.isSymLink())
        return {QString::fromUtf8(operation) + " " + path + ": este o legătură spre " + item.symLinkTarget() +
                    ", care nu se urmează sub " + item.absolutePath(),
                err};
    return fileFailure(operation, path, err);
}

QString parentDir(const QString& path) { return QFileInfo(path).absolutePath(); }

QString fileName(const QString& path) { return QFileInfo(path).fileName(); }

// Only finds a name and does not reserve it: another process may take it before it is used, so the
// caller still needs an exclusive create or a move that does not replace.
QString freePath(const FileOps& ops, const QString& path) {
    if (!ops.exists(path)) return path;
    const QFileInfo info(path);
    const bool dir = info.isDir() && !info.isSymLink();
    const QString name = info.fileName();
    // "mix.wav" becomes "mix 2.wav", then "mix 3.wav". A folder "v1.0" has no extension and
    // becomes "v1.0 2", and a leading dot does not start one either: ".conf" gives ".conf 2".
    const int dot = dir ? -1 : name.lastIndexOf('.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    for (int n = 2;; ++n) {
        const QString candidate = info.absolutePath() + "/" + stem + " " + QString::number(n) + ext;
        if (!ops.exists(candidate)) return candidate;
    }
}

} // namespace zuvo::app
