/*
 * Reads a whole file into memory with an upper limit on its size, refusing pipes, devices and
 * folders. The item is opened first and then judged through its descriptor, so the check and the
 * read concern the same file even if the path changes meanwhile.
 */
#include "shell/base/regular_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <QFile>

#include "base/posix_file.h"

namespace zuvo::app {

QString regularFileRefusal(const struct stat& st, qint64 maxBytes) {
    if (!S_ISREG(st.st_mode)) return QStringLiteral("nu este un fișier obișnuit");
    // A file of exactly maxBytes is still accepted.
    if (st.st_size > maxBytes)
        return QStringLiteral("prea mare (%1 octeți, cel mult %2)").arg(qint64(st.st_size)).arg(maxBytes);
    return {};
}

Result<QByteArray, FileError> readRegularFile(const QString& path, qint64 maxBytes) {
    const auto failed = [&](const QString& reason) { return FileError{"citire " + path + ": " + reason}; };
    const auto failedErrno = [&](int err) {
        return FileError{"citire " + path + ": " + QString::fromLocal8Bit(std::strerror(err)), err};
    };
    // Non-blocking, so that opening a pipe without a writer returns at once.
    const int fd = openRetrying(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return failedErrno(errno);
    QFile file;
    // From a successful open on, `file` closes the descriptor on each return; after a failed one
    // it has to be closed here.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return failed(file.errorString());
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) return failedErrno(errno);
    if (const QString refused = regularFileRefusal(st, maxBytes); !refused.isEmpty()) return failed(refused);
    // One byte more than allowed is asked for, to notice growth after fstat: with a limit of 10, a
    // file grown to 12 yields 11 bytes and is refused.
    QByteArray bytes = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError) return failed(file.errorString());
    if (bytes.size() > maxBytes) return failed(QStringLiteral("prea mare (crește în timpul citirii)"));
    return bytes;
}

} // namespace zuvo::app
