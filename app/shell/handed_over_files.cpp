#include "shell/handed_over_files.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "shell/core/atomic_file.h"
#include "shell/core/file_ops.h"
#include "shell/core/json_nesting.h"
#include "shell/core/log.h"
#include "shell/core/regular_file.h"

namespace zuvo::app {

namespace {

const QString kLog = QStringLiteral("app");

// The files a record holds, or none when it cannot be read as one.
std::optional<QStringList> filesOf(const QByteArray& bytes) {
    if (jsonNesting(bytes) > 2) return std::nullopt;
    const auto doc = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!doc.is_object() || !doc.contains("files") || !doc["files"].is_array()) return std::nullopt;
    QStringList files;
    for (const auto& file : doc["files"]) {
        if (!file.is_string()) return std::nullopt;
        files << QString::fromStdString(file.get<std::string>());
    }
    return files;
}

// Takes one occurrence of each of `files` out of `from`; those taken.
QStringList takeOut(QStringList& from, const QStringList& files) {
    QStringList taken;
    for (const QString& file : files)
        if (from.removeOne(file)) taken << file;
    return taken;
}

} // namespace

HandedOverFiles::HandedOverFiles(QString supportDir) : support_(std::move(supportDir)) {
    const QString path = pathIn(support_);
    const auto bytes = readRegularFile(path, kMaxRecordBytes);
    if (!bytes) {
        if (bytes.error().errorNumber != ENOENT)
            Log::write(kLog, QStringLiteral("AVERTISMENT: fișierele predate păstrate nu pot fi citite: ") +
                                 Log::shortName(bytes.error().message));
        return;
    }
    const auto files = filesOf(*bytes);
    if (!files) {
        Log::write(kLog,
                   QStringLiteral("AVERTISMENT: fișierele predate păstrate nu pot fi citite: ") + Log::shortName(path));
        return;
    }
    left_ = waiting_ = *files;
    if (!left_.isEmpty())
        Log::write(kLog, QStringLiteral("fișiere predate unei ferestre închise înainte de import, deschise acum: ") +
                             Log::named(left_));
}

QString HandedOverFiles::pathIn(const QString& supportDir) {
    return QDir(supportDir).filePath(QStringLiteral("handed-over.json"));
}

bool HandedOverFiles::keep(const QStringList& files) {
    waiting_ << files;
    if (write()) return true;
    takeOut(waiting_, files);
    return false;
}

void HandedOverFiles::forget(const QStringList& files) {
    if (!takeOut(waiting_, files).isEmpty()) write();
}

void HandedOverFiles::given(const QStringList& files) { given_ << takeOut(waiting_, files); }

void HandedOverFiles::settle(const std::function<bool(const QString&)>& held) {
    const qsizetype before = given_.size();
    given_.removeIf([&](const QString& file) { return !held(file); });
    if (given_.size() != before) write();
}

bool HandedOverFiles::write() {
    if (guard_ && !guard_()) return false;
    const QString path = pathIn(support_);
    const QStringList files = kept();
    if (files.isEmpty()) {
        // Our own file by its name; a link in its place goes, never what it
        // points to.
        if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT) return true;
        Log::write(kLog,
                   QStringLiteral("AVERTISMENT: fișierele predate păstrate nu pot fi șterse: ") + Log::shortName(path));
        return false;
    }
    nlohmann::json list = nlohmann::json::array();
    for (const QString& file : files) list.push_back(file.toStdString());
    const nlohmann::json doc = {{"files", list}};
    const FileStatus written =
        writeFileAtomically(FileOps::system(), path, QByteArray::fromStdString(doc.dump()) + '\n', Flush::disk);
    if (!written.ok())
        Log::write(kLog, QStringLiteral("AVERTISMENT: fișierele predate nu pot fi păstrate: ") +
                             Log::shortName(written.error().message));
    return written.ok();
}

} // namespace zuvo::app
