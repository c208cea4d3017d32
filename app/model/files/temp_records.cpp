#include "model/files/temp_records.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include "model/files/temp_record_format.h"
#include "model/records/store.h"
#include "shell/core/log.h"

namespace zuvo::app {

namespace {

QString newRecordName() {
    const quint64 n = QRandomGenerator::global()->generate64();
    return "temp-" + QString::number(n, 16).rightJustified(16, '0') + ".json";
}

// The folder's own path, without a link on the way; empty when it is not
// there.
QString realFolder(const QString& folder) { return QFileInfo(folder).canonicalFilePath(); }

void logLeft(const QString& what) { Log::write(QStringLiteral("app"), "AVERTISMENT: " + what); }

} // namespace

TempRecords::TempRecords(QString dir, FileOps& ops) : dir_(std::move(dir)), ops_(ops) {}

QString TempRecords::dirIn(const QString& supportDir) { return supportDir + "/temporaries"; }

TempRecords TempRecords::app() { return TempRecords(dirIn(Store::supportDir())); }

TempRecords::Record::Record(FileOps& ops, QString dir, QString file, QString folder, QString name)
    : ops_(&ops), dir_(std::move(dir)), file_(std::move(file)), folder_(std::move(folder)), name_(std::move(name)) {}

TempRecords::Record::Record(Record&& other) noexcept
    : ops_(other.ops_), dir_(std::move(other.dir_)), file_(std::move(other.file_)), folder_(std::move(other.folder_)),
      name_(std::move(other.name_)), identified_(other.identified_) {
    other.file_.clear();
}

TempRecords::Record::~Record() {
    if (!file_.isEmpty()) (void)ops_->removeFile(file_);
}

FileStatus TempRecords::Record::made(const FileIdentity& identity) {
    identified_ = true;
    return tempRecordFolder(dir_).write(*ops_, fileName(file_), TempRecord{folder_, name_, identity}.encode());
}

FileStatus TempRecords::Record::identify(int fd, bool done) {
    if (identified_) return {};
    const auto identity = identityOf(fd);
    if (!identity) return FileError{"identitate necunoscută: " + folder_ + "/" + name_};
    if (!provesFile(*identity, done)) return {};
    return made(*identity);
}

Result<TempRecords::Record, FileError> TempRecords::record(const QString& path) {
    // The folder as it is now: a link on the way that is later pointed
    // elsewhere never leads the sweep into another folder.
    const QString folder = realFolder(parentDir(path));
    if (folder.isEmpty()) return FileError{"înregistrare " + path + ": folderul nu există"};
    QString name = newRecordName();
    while (ops_.exists(dir_ + "/" + name)) name = newRecordName();
    if (FileStatus written =
            tempRecordFolder(dir_).write(ops_, name, TempRecord{folder, fileName(path), std::nullopt}.encode());
        !written.ok())
        return written.error();
    return Record(ops_, dir_, dir_ + "/" + name, folder, fileName(path));
}

FileStatus TempRecords::willMake(const QString& path) {
    auto record = this->record(path);
    if (!record) logUnrecorded(path, record.error());
    else made_.emplace(path, std::move(record).value());
    return {};
}

FileStatus TempRecords::made(const QString& path, const FileIdentity& identity) {
    const auto record = made_.find(path);
    if (record == made_.end()) return {};
    if (FileStatus noted = record->second.made(identity); !noted.ok()) logUnrecorded(path, noted.error());
    return {};
}

void TempRecords::gone(const QString& path) { made_.erase(path); }

void logUnrecorded(const QString& path, const FileError& why) {
    logLeft("temporarul " + path + " nu este înregistrat (" + why.message +
            "); o oprire forțată înainte de sfârșit l-ar lăsa pe loc");
}

} // namespace zuvo::app
