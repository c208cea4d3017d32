/*
 * Turns the text of a checksum list into a sorted map, then compares a folder on disk with that
 * map in both directions. parse is all or nothing: one bad line rejects the whole text. check
 * walks the folder and remembers the listed files it met, so that a second pass over the map can
 * find those that are absent.
 */
#include "Update/app_manifest.h"

#include <QFile>
#include <QStringList>

#include <filesystem>
#include <set>
#include <system_error>

#include "Update/sha256_file.h"
#include "shell/core/hex_digits.h"

namespace zuvo::app {

namespace {

bool isPlainPath(const QString& path) {
    if (path.isEmpty() || path.startsWith(QLatin1Char('/'))) return false;
    for (const QString& part : path.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) return false;
    }
    return true;
}

} // namespace

std::optional<AppManifest::Sums> AppManifest::parse(const QByteArray& text) {
    if (!text.endsWith('\n')) return std::nullopt;
    Sums sums;
    for (const QByteArray& line : text.chopped(1).split('\n')) {
        // sha256sum starts a line with a backslash when it escaped the name.
        if (line.size() < 67 || line.at(64) != ' ' || line.at(65) != ' ') return std::nullopt;
        const QString sum = QString::fromLatin1(line.left(64));
        const QString path = QString::fromUtf8(line.mid(66));
        // Bytes that are not valid UTF-8 decode to a replacement character, so encoding the path
        // again gives different bytes and the line is refused.
        if (!isHexDigits(sum, 64) || !isPlainPath(path) || path.toUtf8() != line.mid(66)) return std::nullopt;
        if (!sums.emplace(path, sum).second) return std::nullopt;
    }
    return sums;
}

Result<void, QString> AppManifest::check(const QString& app, const Sums& sums) {
    namespace fs = std::filesystem;
    const fs::path root(QFile::encodeName(app).toStdString());
    std::set<QString> seen;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const QString path = QFile::decodeName(QByteArray::fromStdString(it->path().lexically_relative(root).native()));
        // The status is that of the entry itself, not of a link's target, so a symbolic link is
        // reported below as not being a regular file.
        const fs::file_status status = it->symlink_status(ec);
        if (ec) break;
        if (fs::is_directory(status)) continue;
        if (path == QLatin1String(kPath) || path == QLatin1String(kSignaturePath)) continue;
        if (!fs::is_regular_file(status)) return path + QStringLiteral(": nu e un fișier obișnuit");
        const auto listed = sums.find(path);
        if (listed == sums.end()) return path + QStringLiteral(": lipsește din manifest");
        if (sha256IfReadable(QFile::decodeName(QByteArray::fromStdString(it->path().native()))) != listed->second)
            return path + QStringLiteral(": suma nu corespunde manifestului");
        seen.insert(path);
    }
    // A walk that broke off leaves `seen` incomplete, so its error must be returned before the
    // pass for absent files.
    if (ec) return app + QStringLiteral(": ") + QString::fromLocal8Bit(ec.message().c_str());
    for (const auto& [path, sum] : sums) {
        if (!seen.count(path)) return path + QStringLiteral(": lipsește din aplicație");
    }
    return {};
}

} // namespace zuvo::app
