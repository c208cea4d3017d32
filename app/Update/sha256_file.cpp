#include "Update/sha256_file.h"

#include <QCryptographicHash>
#include <QFile>

namespace zuvo::app {

QString sha256Of(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw FileReadError(path + QStringLiteral(": ") + file.errorString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (;;) {
        const QByteArray chunk = file.read(kSha256ChunkBytes);
        if (file.error() != QFileDevice::NoError) throw FileReadError(path + QStringLiteral(": ") + file.errorString());
        if (chunk.isEmpty()) break;
        hash.addData(chunk);
    }
    return QString::fromLatin1(hash.result().toHex());
}

std::optional<QString> sha256IfReadable(const QString& path) {
    try {
        return sha256Of(path);
    } catch (const FileReadError&) {
        return std::nullopt;
    }
}

} // namespace zuvo::app
