/*
 * Writes a check's outcome to disk and to the standard streams, and tells beforehand whether a
 * result path can be written. A document goes from JSON to bytes to a temporary file that takes
 * the target's place only on commit, so a failure comes back as a text and an earlier file at that
 * path stays as it was. The path test looks mainly at the folder, since replacing a file creates a
 * new one beside it.
 */
#include "checks/check_result.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <unistd.h>

#include <cstdio>

#include "model/records/project_file.h"

namespace zuvo::app::checks {

Json textArray(const QStringList& texts) {
    Json a = Json::array();
    for (const QString& t : texts) a.push_back(t.toStdString());
    return a;
}

Result<void, QString> writeWhole(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // Without the fallback, a folder that admits no temporary file makes open fail instead of
    // letting the target be overwritten in place.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    if (file.write(bytes) != bytes.size()) {
        // Read before cancelWriting, which puts its own error text in place of this one.
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    if (!file.commit()) return file.errorString();
    return {};
}

Result<void, QString> writeResultFile(const QString& path, const Json& doc) {
    QByteArray bytes;
    try {
        bytes = sortedPrettyJson(doc);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return writeWhole(QFileInfo(path).absoluteFilePath(), bytes);
}

std::optional<QString> folderRefusal(const QString& folder) {
    const QFileInfo info(folder);
    const QString shown = info.absoluteFilePath();
    if (!info.exists()) return QStringLiteral("dosarul %1 nu există").arg(shown);
    if (!info.isDir()) return QStringLiteral("%1 nu este un dosar").arg(shown);
    // Creating a file needs both write and search permission on the folder.
    if (::access(QFile::encodeName(shown).constData(), W_OK | X_OK) != 0)
        return QStringLiteral("în dosarul %1 nu se poate scrie").arg(shown);
    return std::nullopt;
}

std::optional<QString> resultPathRefusal(const QString& path) {
    const QFileInfo info(path);
    const auto refused = [&](const QString& why) {
        return QStringLiteral("fișierul de rezultat %1 nu poate fi scris: %2").arg(info.absoluteFilePath(), why);
    };
    if (info.isDir()) return refused(QStringLiteral("este un dosar"));
    if (const auto folder = folderRefusal(info.absolutePath())) return refused(*folder);
    return std::nullopt;
}

void printLine(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

void printError(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stderr);
    std::fflush(stderr);
}

} // namespace zuvo::app::checks
