/*
 * Feeds a file through one running SHA-256 and returns either the hex digest or the path with the
 * system's error text; the optional form drops that text.
 */
#include "Update/sha256_file.h"

#include <QCryptographicHash>
#include <QFile>

namespace zuvo::app {

Result<QString, FileReadError> sha256Of(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return FileReadError{path + QStringLiteral(": ") + file.errorString()};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (;;) {
        const QByteArray chunk = file.read(kSha256ChunkBytes);
        // A failed read also returns an empty chunk, so the error is tested before the end of
        // file; otherwise the digest of a truncated file would pass as a result.
        if (file.error() != QFileDevice::NoError)
            return FileReadError{path + QStringLiteral(": ") + file.errorString()};
        if (chunk.isEmpty()) break;
        hash.addData(chunk);
    }
    return QString::fromLatin1(hash.result().toHex());
}

std::optional<QString> sha256IfReadable(const QString& path) {
    Result<QString, FileReadError> sha = sha256Of(path);
    if (!sha) return std::nullopt;
    return std::move(sha).value();
}

} // namespace zuvo::app
