#include "model/files/temp_records.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include "model/files/record_folder.h"
#include "model/records/json_fields.h"
#include "model/records/store.h"
#include "shell/base/log.h"

namespace zuvo::app {

namespace {

constexpr const char* kTempFormat = "zuvo.temporary/1";
constexpr qint64 kMaxRecordBytes = 64 * 1024;

RecordFolder folderOf(const QString& dir) { return {dir, QStringLiteral("temp-[0-9a-f]{16}\\.json")}; }

QString newRecordName() {
    const quint64 n = QRandomGenerator::global()->generate64();
    return "temp-" + QString::number(n, 16).rightJustified(16, '0') + ".json";
}

// The recorded path, or none with the reason in `why`.
std::optional<QString> recordedPath(const QString& file, QString& why) {
    const auto bytes = readRegularFile(file, kMaxRecordBytes);
    if (!bytes) {
        why = bytes.error().message;
        return std::nullopt;
    }
    const Decoded<Json> doc = parseJson(*bytes);
    if (!doc) {
        why = QString::fromStdString(doc.error().message);
        return std::nullopt;
    }
    FieldReader r(*doc, "temporary");
    r.check(r.text("format") == kTempFormat, "\"format\": not a temporary's record");
    const QString path = r.text("path");
    r.check(QFileInfo(path).isAbsolute(), "\"path\": an absolute path is expected");
    const Decoded<QString> read = r.result(path);
    if (!read) {
        why = QString::fromStdString(read.error().message);
        return std::nullopt;
    }
    return *read;
}

void logLeft(const QString& what) { Log::write(QStringLiteral("app"), "AVERTISMENT: " + what); }

} // namespace

TempRecords::TempRecords(QString dir, FileOps& ops) : dir_(std::move(dir)), ops_(ops) {}

QString TempRecords::dirIn(const QString& supportDir) { return supportDir + "/temporaries"; }

TempRecords TempRecords::app() { return TempRecords(dirIn(Store::supportDir())); }

TempRecords::Record::Record(Record&& other) noexcept : ops_(other.ops_), file_(std::move(other.file_)) {
    other.file_.clear();
}

TempRecords::Record::~Record() {
    if (!file_.isEmpty()) (void)ops_->removeAll(file_);
}

Result<TempRecords::Record, FileError> TempRecords::record(const QString& path) {
    const RecordFolder folder = folderOf(dir_);
    QString name = newRecordName();
    while (ops_.exists(dir_ + "/" + name)) name = newRecordName();
    Json j = Json::object();
    j["format"] = kTempFormat;
    j["path"] = toJson(path);
    if (FileStatus written = folder.write(ops_, name, QByteArray::fromStdString(j.dump())); !written.ok())
        return written.error();
    return Record(ops_, dir_ + "/" + name);
}

FileStatus TempRecords::willMake(const QString& path) {
    auto made = record(path);
    if (!made) return std::move(made).error();
    made_.emplace(path, std::move(made).value());
    return {};
}

void TempRecords::gone(const QString& path) { made_.erase(path); }

Swept TempRecords::sweep() {
    const RecordFolder folder = folderOf(dir_);
    Swept swept;
    for (const QString& file : folder.records()) {
        QString why;
        const std::optional<QString> path = recordedPath(file, why);
        if (!path) {
            logLeft("înregistrare de fișier temporar ilizibilă, ștearsă: " + file + " (" + why + ")");
        } else if (const auto id = identityOf(*path); id && id->kind != FileIdentity::Kind::file) {
            logLeft("temporarul înregistrat " + *path + " nu mai e un fișier; lăsat neatins");
        } else if (id) {
            if (FileStatus removed = ops_.removeAll(*path); !removed.ok()) {
                logLeft("temporar neșters: " + removed.error().message);
                continue; // its record stays for the next start
            }
            ++swept.items;
            swept.bytes += id->size;
        }
        (void)ops_.removeAll(file);
    }
    folder.removeCutOff(ops_);
    return swept;
}

} // namespace zuvo::app
