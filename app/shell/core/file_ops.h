#pragma once
// The file operations that persistence and export are built from, behind one
// interface so that tests can make any single step fail (a full disk, a
// rename refused, an item in the way).
//
// Every operation reports a failure as a FileError with a readable reason;
// nothing throws. Paths are local file system paths.

#include <functional>
#include <optional>

#include <QByteArray>
#include <QString>

#include "base/result.h"
#include "shell/core/regular_file.h"

namespace zuvo::app {

// Success, or the error.
using FileStatus = Result<void, FileError>;

// How far a write has gone when it returns: onto the disk, where it outlives
// a crash of the machine, or into the system's hands, where it outlives a
// crash of the program.
enum class Flush { disk, system };

// What tells one item from another at the same path: its device and inode,
// its kind, its modification and change times, its birth time where the
// file system keeps one and, for a file, its size. No tool sets the change
// or the birth time, so a file removed and written anew (even on a reused
// inode, with its size and modification time copied over) is told apart.
// A folder's identity may carry a digest of what is in it (its items'
// names, kinds, sizes and times), for where a change inside it counts.
struct FileIdentity {
    enum class Kind { file, folder, other };
    qint64 device = 0;
    qint64 inode = 0; // the inode number's bits
    Kind kind = Kind::other;
    qint64 size = 0; // files only
    qint64 mtimeNs = 0;
    qint64 ctimeNs = 0;
    qint64 birthNs = 0;  // 0 where the file system keeps no birth time
    QByteArray contents; // folders, when asked for: hexadecimal digest
    bool operator==(const FileIdentity&) const = default;
};

// Whether `id` is there and is a regular file's.
inline bool isFile(const std::optional<FileIdentity>& id) { return id && id->kind == FileIdentity::Kind::file; }

// What this application did to an item since its identity was recorded,
// which decides what must still be the same for it to be that item.
enum class Since {
    untouched, // everything
    moved,     // renamed: all but the change time
    written,   // written into (a folder, a growing file): device, inode,
               // kind and birth time
};

class FileOps {
public:
    virtual ~FileOps() = default;

    // Whether any item (file, folder, link) exists at the path.
    virtual bool exists(const QString& path) const;

    // Creates one folder; fails when its parent is missing or an item is
    // already there.
    virtual FileStatus makeDir(const QString& path);
    // Creates a file that must not exist yet, writes the bytes and, unless
    // told otherwise, flushes them to the disk. A failed write removes the
    // partial file.
    virtual FileStatus writeNew(const QString& path, const QByteArray& bytes, Flush flush = Flush::disk);
    // The same, for a file whose identity must be known from the moment it
    // can be found, as far as the file system allows: `made` is told the
    // identity that proves the file from then on. One with a birth time
    // proves it from its making, and is told before the file takes its
    // name (the bytes go into a file without a name where the file system
    // makes them; elsewhere the file is named at once). One without a birth
    // time proves it only once nothing more is done to it: it is told once
    // the bytes are written and the file has its name. When `made` fails,
    // no file is left and the write fails.
    virtual FileStatus writeNewKnown(const QString& path, const QByteArray& bytes, Flush flush,
                                     const std::function<FileStatus(const FileIdentity&)>& made);
    // Copies a file to a path where nothing exists yet; a failed copy removes
    // the partial file.
    virtual FileStatus copyFile(const QString& from, const QString& to);
    // Renames an item to a path where nothing exists (never replaces).
    virtual FileStatus move(const QString& from, const QString& to);
    // Renames a file over another one in a single step.
    virtual FileStatus replace(const QString& from, const QString& to);
    // Removes a file, or a folder with everything in it, never through a
    // link (a link is removed itself) and never into a folder where
    // something is mounted (another disk, or a folder of the same disk
    // mounted there), which stays with what is in it while the rest goes:
    // the removal fails then, naming the first item that stays.
    virtual FileStatus removeAll(const QString& path);
    // Removes a file; a folder in its place stays (removeIn of the path).
    FileStatus removeFile(const QString& path);
    // Moves an item to the user's Trash.
    virtual FileStatus moveToTrash(const QString& path);
    // Flushes a folder's entries (the renames done in it) to the disk.
    virtual FileStatus syncDir(const QString& path);
    // The bytes free for this user on the disk that holds the folder; none
    // when it cannot be told.
    virtual std::optional<qint64> freeBytes(const QString& folder) const;

    // What an opened folder (open_folder.h) does to the items in it: opens
    // `name` in the folder `dir` with the open flags `flags`, never through
    // a link in its place (the descriptor, or -1 with errno set), and
    // removes the file or the empty folder `name` there. `path` is the
    // item's whole path, for errors and tests.
    virtual int openIn(int dir, const QString& name, int flags, const QString& path);
    virtual FileStatus removeIn(int dir, const QString& name, bool folder, const QString& path);

    // The process-wide real operations.
    static FileOps& system();

protected:
    // Whether writeNewKnown asks the file system for a file without a name.
    virtual bool makesNamelessFiles() const { return true; }
};

// Whether the identity `id` of a file this application made proves that
// file from here on: at once where it has a birth time; without one only
// when `done` (its bytes written, nothing more done to it but its rename).
inline bool provesFile(const FileIdentity& id, bool done) { return id.birthNs != 0 || done; }

// Whether the item `now` is the one `recorded` (both must be there).
bool sameItem(const std::optional<FileIdentity>& now, const std::optional<FileIdentity>& recorded, Since since);

enum class Contents { ignored, digest };
// The identity of the item at `path` itself (a link is not followed: it is
// of kind other), or none when nothing is there; a folder's digest only
// when asked for.
std::optional<FileIdentity> identityOf(const QString& path, Contents contents = Contents::ignored);
// The identity of an open file.
std::optional<FileIdentity> identityOf(int fd);
// The identity of the item `name` in the open folder `dir` (a link is not
// followed).
std::optional<FileIdentity> identityIn(int dir, const QString& name);
// The mount the open item `fd` is reached through: the mount's own
// identity, which tells a folder of the same disk mounted there (a bind
// mount) apart as well as another disk; none where the system does not say.
std::optional<quint64> mountOf(int fd);
// Makes the folder `path` and the folders missing on its way (links on the
// way followed); a folder already there will do. A failure names the
// folder that could not be made and the system's reason.
FileStatus makePath(const QString& path);
// Whether `path` is a folder and not a link (one look at the item itself).
bool isRealDir(const QString& path);
// The failure `err` of `operation` on the folder `path`, made or opened
// with links followed: where a link that points nowhere is there, it says
// so, since the system says only that something is there, or nothing.
FileError folderFailure(const char* operation, const QString& path, int err);
// The same of the folder `path`, opened with no link followed in its place:
// where a link is there, it says that it is not followed.
FileError unfollowedFailure(const char* operation, const QString& path, int err);
// For tests: every identity made from now on as `view` changes it (as a
// file system without birth times, or a disk mounted again on another
// device number, gives them); the file system's own again when empty.
void viewIdentitiesAs(std::function<void(FileIdentity&)> view);

// The folder part and the last component of a path.
QString parentDir(const QString& path);
QString fileName(const QString& path);
// A path that no item occupies, made from `path` by inserting " 2", " 3", …
// before the extension of a file or at the end of a folder's name.
QString freePath(const FileOps& ops, const QString& path);

} // namespace zuvo::app
