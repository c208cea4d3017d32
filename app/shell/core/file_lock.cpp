#include "shell/core/file_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include "base/posix_file.h"

namespace zuvo::app {

FileLock::FileLock(QString path) : path_(std::move(path)) {}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);
}

FileLock::State FileLock::takeExclusive() { return take(LOCK_EX); }

FileLock::State FileLock::takeShared() { return take(LOCK_SH); }

FileLock::State FileLock::takeExclusiveWithin(int waitMs) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const State state = takeExclusive();
        if (state != State::busy || clock.elapsed() >= waitMs) return state;
        QThread::msleep(5);
    }
}

void FileLock::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    held_ = false;
}

bool FileLock::releaseAndRemove() {
    const bool removed = held_ && ::unlink(QFile::encodeName(path_).constData()) == 0;
    release();
    return removed;
}

QByteArray FileLock::content(qint64 maxBytes) const {
    if (!held_) return {};
    QByteArray bytes(maxBytes, Qt::Uninitialized);
    ssize_t n;
    do {
        n = ::pread(fd_, bytes.data(), size_t(maxBytes), 0);
    } while (n < 0 && errno == EINTR);
    bytes.resize(n < 0 ? 0 : n);
    return bytes;
}

bool FileLock::setContent(const QByteArray& bytes) {
    if (!held_ || ::ftruncate(fd_, 0) != 0) return false;
    ssize_t n;
    do {
        n = ::pwrite(fd_, bytes.constData(), size_t(bytes.size()), 0);
    } while (n < 0 && errno == EINTR);
    return n == bytes.size();
}

bool FileLock::stillNamed() const {
    struct stat locked {
    }, named{};
    return held_ && ::fstat(fd_, &locked) == 0 && ::lstat(QFile::encodeName(path_).constData(), &named) == 0 &&
           locked.st_dev == named.st_dev && locked.st_ino == named.st_ino;
}

FileLock::State FileLock::take(int operation) {
    const auto unavailable = [this](Problem problem, int err) {
        problem_ = problem;
        errorNumber_ = err;
        error_ = path_ + ": " +
                 (err ? QString::fromLocal8Bit(std::strerror(err)) : QStringLiteral("nu este un fișier obișnuit"));
        return State::unavailable;
    };
    if (fd_ < 0) {
        // Not through a link, and never waiting on a pipe put in its place;
        // an existing file that cannot be written still takes a lock.
        const QByteArray name = QFile::encodeName(path_);
        const int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
        int fd = openRetrying(name.constData(), O_RDWR | O_CREAT | flags, 0600);
        if (fd < 0 && (errno == EROFS || errno == EACCES)) {
            // Where there is no such file, why it cannot be made is why.
            const int cannotMake = errno;
            fd = openRetrying(name.constData(), O_RDONLY | flags);
            if (fd < 0 && errno == ENOENT) errno = cannotMake;
        }
        if (fd < 0) return unavailable(Problem::cannotOpen, errno);
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return unavailable(Problem::notAFile, 0);
        }
        fd_ = fd;
    }
    int rc;
    do {
        rc = ::flock(fd_, operation | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        // A lock file that its taker removed (releaseAndRemove) while this
        // one waited to lock it names no one's lock any more.
        held_ = true;
        if (!stillNamed()) {
            release();
            return State::busy;
        }
        problem_ = Problem::none;
        errorNumber_ = 0;
        return State::held;
    }
    if (errno == EWOULDBLOCK) {
        // A conversion that lost the race has given up the old lock too.
        held_ = false;
        return State::busy;
    }
    return unavailable(Problem::cannotLock, errno);
}

} // namespace zuvo::app
