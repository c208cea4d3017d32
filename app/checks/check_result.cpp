#include "checks/check_result.h"

#include <QFileInfo>
#include <QSaveFile>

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
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    if (file.write(bytes) != bytes.size()) {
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

void printLine(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

void printError(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stderr);
    std::fflush(stderr);
}

} // namespace zuvo::app::checks
