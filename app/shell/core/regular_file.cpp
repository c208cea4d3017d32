/*
 * Reads a file in one piece, with the checks made by fstat() on the open descriptor so that they
 * hold for the very file being read. The path version opens and closes the descriptor; the
 * descriptor version checks, reads and leaves it open. The size is limited before the read and
 * again during it, because the file may grow meanwhile.
 */
#include "shell/core/regular_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <QFile>

#include "base/posix_file.h"

namespace zuvo::app {

FileError fileFailure(const char* operation, const QString& path, int err) {
    return {QString::fromUtf8(operation) + " " + path + ": " + QString::fromLocal8Bit(std::strerror(err)), err};
}

QString regularFileRefusal(const struct stat& st, qint64 maxBytes) {
    if (!S_ISREG(st.st_mode)) return QStringLiteral("nu este un fișier obișnuit");
    if (st.st_size > maxBytes)
        return QStringLiteral("prea mare (%1 octeți, cel mult %2)").arg(qint64(st.st_size)).arg(maxBytes);
    return {};
}

Result<QByteArray, FileError> readRegularFile(const QString& path, qint64 maxBytes) {
    // Non-blocking, so that opening a pipe without a writer returns at once.
    const int fd = openRetrying(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fileFailure("citire", path, errno);
    auto bytes = readRegularFile(fd, path, maxBytes);
    ::close(fd);
    return bytes;
}

Result<QByteArray, FileError> readRegularFile(int fd, const QString& path, qint64 maxBytes) {
    const auto failed = [&](const QString& reason) { return FileError{"citire " + path + ": " + reason}; };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fileFailure("citire", path, errno);
    if (const QString refused = regularFileRefusal(st, maxBytes); !refused.isEmpty()) return failed(refused);
    // One byte more than the size lets the first read come back short at the end: a 60-byte file
    // gets 61 bytes of room, and 60 read means done.
    QByteArray bytes(qsizetype(std::min<qint64>(st.st_size, maxBytes)) + 1, Qt::Uninitialized);
    qsizetype got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got > maxBytes) return failed(QStringLiteral("prea mare (crește în timpul citirii)"));
            // Growth stops one byte past the limit, enough to prove the file too large: with
            // maxBytes 100, a full buffer of 61 becomes 101, not 122, and 101 bytes read are
            // refused.
            bytes.resize(std::min<qint64>(qint64(got) * 2, maxBytes + 1));
        }
        const size_t wanted = size_t(bytes.size() - got);
        const ssize_t n = ::read(fd, bytes.data() + got, wanted);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fileFailure("citire", path, errno);
        got += n;
        // A regular file reads short only at its end.
        if (size_t(n) < wanted) break;
    }
    if (got > maxBytes) return failed(QStringLiteral("prea mare (crește în timpul citirii)"));
    bytes.resize(got);
    return bytes;
}

} // namespace zuvo::app
