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

// The names under `key` of a record: none when the key is missing, nothing
// when it holds anything but a list of names.
std::optional<QStringList> namesOf(const nlohmann::json& doc, const char* key) {
    if (!doc.contains(key)) return QStringList();
    if (!doc[key].is_array()) return std::nullopt;
    QStringList names;
    for (const auto& name : doc[key]) {
        if (!name.is_string()) return std::nullopt;
        names << QString::fromStdString(name.get<std::string>());
    }
    return names;
}

struct Record {
    QStringList files;
    QStringList opened; // of `files`, those a start already opened from it
};

// What a record holds, or none when it cannot be read as one.
std::optional<Record> recordOf(const QByteArray& bytes) {
    if (jsonNesting(bytes) > 2) return std::nullopt;
    const auto doc = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!doc.is_object() || !doc.contains("files")) return std::nullopt;
    auto files = namesOf(doc, "files");
    auto opened = namesOf(doc, "opened");
    if (!files || !opened) return std::nullopt;
    return Record{std::move(*files), std::move(*opened)};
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
    const auto record = recordOf(*bytes);
    if (!record) {
        Log::write(kLog,
                   QStringLiteral("AVERTISMENT: fișierele predate păstrate nu pot fi citite: ") + Log::shortName(path));
        return;
    }
    read_ = true;
    // A file a start already opened from the record and whose import that
    // start never finished is not opened a second time: its import may be
    // what ended that start.
    QStringList again;
    for (const QString& file : record->files) (record->opened.contains(file) ? again : left_) << file;
    waiting_ = left_;
    if (!again.isEmpty())
        Log::write(kLog, QStringLiteral("AVERTISMENT: fișiere predate deschise deja o dată fără să fie importate; "
                                        "nu se mai deschid: ") +
                             Log::named(again));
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

void HandedOverFiles::opening() {
    if (read_) write();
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
    nlohmann::json opened = nlohmann::json::array();
    for (const QString& file : files) {
        list.push_back(file.toStdString());
        if (left_.contains(file)) opened.push_back(file.toStdString());
    }
    nlohmann::json doc = {{"files", list}};
    if (!opened.empty()) doc["opened"] = opened;
    const FileStatus written =
        writeFileAtomically(FileOps::system(), path, QByteArray::fromStdString(doc.dump()) + '\n', Flush::disk);
    if (!written.ok())
        Log::write(kLog, QStringLiteral("AVERTISMENT: fișierele predate nu pot fi păstrate: ") +
                             Log::shortName(written.error().message));
    return written.ok();
}

} // namespace zuvo::app
