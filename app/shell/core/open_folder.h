#pragma once
// A folder held open, and the items in it reached by their names relative
// to it, never through a link: what is looked at in it is what is then
// read, locked or removed, whatever is renamed, linked or put in its place
// on the way meanwhile. What removes the application's leftovers from
// folders it shares with the editor walks with these, from the folder the
// editor or the system named (named), down.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "base/result.h"
#include "shell/core/file_lock.h"
#include "shell/core/file_ops.h"

namespace zuvo::app {

class OpenFolder {
public:
    // The folder the editor or the system names at `path` (the work folder,
    // the support folder), links followed as any program follows them to
    // a folder it is given; what is below it is reached by folder(), with
    // no link followed.
    static Result<OpenFolder, FileError> named(FileOps& ops, const QString& path);
    // The folder at `path`, itself not a link (links on the way to it are
    // followed: a folder the application was given).
    static Result<OpenFolder, FileError> open(FileOps& ops, const QString& path);
    // The folder at the absolute `path`, with no link anywhere on the way
    // (ELOOP or ENOTDIR where one is).
    static Result<OpenFolder, FileError> openReal(FileOps& ops, const QString& path);
    // The folder `name` in this one, not a link.
    Result<OpenFolder, FileError> folder(const QString& name) const;

    OpenFolder(OpenFolder&& other) noexcept;
    OpenFolder& operator=(OpenFolder&& other) noexcept;
    ~OpenFolder();

    const QString& path() const { return path_; }
    QString pathOf(const QString& name) const { return path_ + "/" + name; }

    // This folder's identity, and that of the item `name` in it (a link is
    // of kind other; a relative path below it for a look alone, links on
    // its way followed); none when it is not there.
    std::optional<FileIdentity> identity() const;
    std::optional<FileIdentity> identityOf(const QString& name) const;
    // The mount this folder is reached through (file_ops.h: mountOf).
    std::optional<quint64> mount() const;
    // The names in it, in the order the file system gives them, read once;
    // only those `wanted` takes (as the file system's bytes) when given.
    QStringList names(bool (*wanted)(QByteArrayView name) = nullptr) const;
    // The content of the regular file `name` of at most `maxBytes`.
    Result<QByteArray, FileError> read(const QString& name, qint64 maxBytes) const;
    // Removes the file `name` (a folder in its place stays), or the folder
    // `name` when it is empty.
    FileStatus removeFile(const QString& name) const;
    FileStatus removeEmptyFolder(const QString& name) const;
    // Takes the lock of this folder itself (flock) without waiting; it is
    // held while this stays open.
    FileLock::State lock();

private:
    OpenFolder(FileOps& ops, int fd, QString path) : ops_(&ops), fd_(fd), path_(std::move(path)) {}

    FileOps* ops_;
    int fd_;
    QString path_;
};

} // namespace zuvo::app
