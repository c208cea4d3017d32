/*
 * Holds a directory descriptor and reaches the items in the folder relative to it, so a rename of
 * the folder or of a parent does not change what is worked on. The static functions and folder()
 * make an OpenFolder; the path kept beside the descriptor does not decide where an item is looked
 * up. The FileOps has to outlive the object, because just a pointer to it is kept. One object owns
 * one descriptor: a move empties the source, and the destructor closes what is left.
 */
#include "shell/core/open_folder.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <utility>

#include <QDir>
#include <QFile>

#include "base/posix_file.h"

namespace zuvo::app {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY;

} // namespace

Result<OpenFolder, FileError> OpenFolder::named(FileOps& ops, const QString& path) {
    const QString absolute = QDir(path).absolutePath();
    const int fd = openRetrying(QFile::encodeName(absolute).constData(), kFolderFlags | O_CLOEXEC);
    if (fd < 0) return folderFailure("deschidere", absolute, errno);
    return OpenFolder(ops, fd, absolute);
}

Result<OpenFolder, FileError> OpenFolder::open(FileOps& ops, const QString& path) {
    const QString absolute = QDir(path).absolutePath();
    const int fd = ops.openIn(AT_FDCWD, absolute, kFolderFlags, absolute);
    if (fd < 0) return unfollowedFailure("deschidere", absolute, errno);
    return OpenFolder(ops, fd, absolute);
}

Result<OpenFolder, FileError> OpenFolder::openReal(FileOps& ops, const QString& path) {
    if (!QDir::isAbsolutePath(path)) return fileFailure("deschidere", path, EINVAL);
    // Down from the root one name at a time; the folders on the way are
    // only passed through, so they need not be readable.
    int fd = openRetrying("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fileFailure("deschidere", path, errno);
    QString walked;
    const QStringList parts = path.split('/', Qt::SkipEmptyParts);
    // For "/a/b" the first step opens a with O_PATH, the second opens b for reading, and walked
    // grows to "/a/b". Each step starts from the folder just opened, so a swap further up no
    // longer matters.
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& name = parts[i];
        if (name == "." || name == "..") {
            ::close(fd);
            return fileFailure("deschidere", path, EINVAL);
        }
        walked += "/" + name;
        const bool last = i + 1 == parts.size();
        const int next = ops.openIn(fd, name, last ? kFolderFlags : O_PATH | O_DIRECTORY, walked);
        // Saved at once, because close() may change errno before the failure is reported.
        const int err = errno;
        ::close(fd);
        if (next < 0) return fileFailure("deschidere", path, err);
        fd = next;
    }
    // For "/" no step ran, and an O_PATH descriptor cannot be listed or locked, so the root is
    // opened again for reading.
    if (parts.isEmpty()) {
        ::close(fd);
        fd = openRetrying("/", kFolderFlags | O_CLOEXEC);
        if (fd < 0) return fileFailure("deschidere", path, errno);
    }
    return OpenFolder(ops, fd, walked.isEmpty() ? QStringLiteral("/") : walked);
}

Result<OpenFolder, FileError> OpenFolder::folder(const QString& name) const {
    const QString path = pathOf(name);
    const int fd = ops_->openIn(fd_, name, kFolderFlags, path);
    if (fd < 0) return unfollowedFailure("deschidere", path, errno);
    return OpenFolder(*ops_, fd, path);
}

// The source is left with -1, which its destructor skips, so the descriptor is closed once.
OpenFolder::OpenFolder(OpenFolder&& other) noexcept
    : ops_(other.ops_), fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        ops_ = other.ops_;
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

OpenFolder::~OpenFolder() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<FileIdentity> OpenFolder::identity() const { return zuvo::app::identityOf(fd_); }

std::optional<FileIdentity> OpenFolder::identityOf(const QString& name) const { return identityIn(fd_, name); }

std::optional<quint64> OpenFolder::mount() const { return mountOf(fd_); }

QStringList OpenFolder::names(bool (*wanted)(QByteArrayView name)) const {
    QStringList names;
    // A listing of its own, from the start, whoever read this folder before.
    const int fd = openAtRetrying(fd_, ".", kFolderFlags | O_CLOEXEC);
    if (fd < 0) return names;
    DIR* dir = ::fdopendir(fd);
    // After a successful fdopendir() the descriptor belongs to the DIR and closedir() closes it;
    // on failure it still has to be closed here.
    if (!dir) {
        ::close(fd);
        return names;
    }
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (wanted && !wanted(QByteArrayView(e->d_name))) continue;
        names << QFile::decodeName(e->d_name);
    }
    ::closedir(dir);
    return names;
}

Result<QByteArray, FileError> OpenFolder::read(const QString& name, qint64 maxBytes) const {
    const QString path = pathOf(name);
    // Non-blocking, so that a pipe in its place is not waited on.
    const int fd = ops_->openIn(fd_, name, O_RDONLY | O_NONBLOCK | O_NOCTTY, path);
    if (fd < 0) return fileFailure("citire", path, errno);
    // The descriptor stays open in readRegularFile(), so it is closed here after success and
    // failure alike.
    auto bytes = readRegularFile(fd, path, maxBytes);
    ::close(fd);
    return bytes;
}

FileStatus OpenFolder::removeFile(const QString& name) const { return ops_->removeIn(fd_, name, false, pathOf(name)); }

FileStatus OpenFolder::removeEmptyFolder(const QString& name) const {
    return ops_->removeIn(fd_, name, true, pathOf(name));
}

FileLock::State OpenFolder::lock() {
    int rc;
    do {
        // The lock belongs to the open file description, so a second OpenFolder opened on the same
        // folder finds it busy even within this process. An interrupted call is repeated.
        rc = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return FileLock::State::held;
    return errno == EWOULDBLOCK ? FileLock::State::busy : FileLock::State::unavailable;
}

} // namespace zuvo::app
