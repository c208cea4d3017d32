/*
 * Keeps a record on disk for as long as a temporary may exist. A caller either holds the Record
 * that record() returns, or lets willMake(), made() and gone() follow an atomic write through a
 * map keyed by the temporary's path. The record is written before the file is made and goes after
 * it, so a kill in between leaves something for the sweep to find.
 */
#include "model/files/temp_records.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include "model/files/sweep_log.h"
#include "model/records/store.h"
#include "shell/core/log.h"

namespace zuvo::app {

namespace {

// Sixteen hex digits, padded with zeros on the left to the width that tempRecordFolder() gives: 42
// becomes fourteen zeros and "2a".
QString newRecordName(const RecordFolder& records) {
    const quint64 n = QRandomGenerator::global()->generate64();
    return records.fileName(QString::number(n, 16).rightJustified(16, '0'));
}

// The folder's own path, without a link on the way; empty when it is not
// there.
QString realFolder(const QString& folder) { return QFileInfo(folder).canonicalFilePath(); }

} // namespace

TempRecords::TempRecords(QString dir, FileOps& ops) : dir_(std::move(dir)), ops_(ops) {}

QString TempRecords::dirIn(const QString& supportDir) { return supportDir + "/temporaries"; }

TempRecords TempRecords::app() { return TempRecords(dirIn(Store::supportDir())); }

TempRecords::Record::Record(FileOps& ops, QString dir, QString file, TempRecord record)
    : ops_(&ops), dir_(std::move(dir)), file_(std::move(file)), record_(std::move(record)) {}

TempRecords::Record::Record(Record&& other) noexcept
    : ops_(other.ops_), dir_(std::move(other.dir_)), file_(std::move(other.file_)), record_(std::move(other.record_)) {
    // The destructor removes the file of a name that is not empty, so the name must leave the
    // moved-from Record or its end would delete the record still in use.
    other.file_.clear();
}

TempRecords::Record::~Record() {
    if (!file_.isEmpty()) (void)ops_->removeFile(file_);
}

FileStatus TempRecords::Record::made(const FileIdentity& identity) {
    record_.identity = identity;
    return tempRecordFolder(dir_).write(*ops_, fileName(file_), record_.encode());
}

FileStatus TempRecords::Record::identify(int fd, bool done) {
    if (record_.identity) return {};
    const auto identity = identityOf(fd);
    if (!identity) return FileError{"identitate necunoscută: " + record_.path()};
    // Not proven yet is no failure: the record stays without identity, and a later call, with
    // `done` set, may add it.
    if (!provesFile(*identity, done)) return {};
    return made(*identity);
}

Result<TempRecords::Record, FileError> TempRecords::record(const QString& path) {
    // The folder as it is now: a link on the way that is later pointed
    // elsewhere never leads the sweep into another folder.
    const QString folder = realFolder(parentDir(path));
    if (folder.isEmpty()) return FileError{"înregistrare " + path + ": folderul nu există"};
    const RecordFolder records = tempRecordFolder(dir_);
    QString name = newRecordName(records);
    while (ops_.exists(dir_ + "/" + name)) name = newRecordName(records);
    // No identity yet: a kill before made() leaves a record that the sweep cannot prove, and it
    // keeps both the file and the record.
    TempRecord entry{folder, fileName(path), std::nullopt};
    if (FileStatus written = records.write(ops_, name, entry.encode()); !written.ok()) return written.error();
    return Record(ops_, dir_, dir_ + "/" + name, std::move(entry));
}

FileStatus TempRecords::willMake(const QString& path) {
    auto record = this->record(path);
    // The failure is only logged and success returned, so that the write goes on; made() then
    // finds no entry and does nothing.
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

// Erasing the entry runs the Record's destructor, which removes its file.
void TempRecords::gone(const QString& path) { made_.erase(path); }

void logUnrecorded(const QString& path, const FileError& why) {
    logWarning("temporarul " + Log::shortName(path) + " nu este înregistrat (" + Log::shortName(why.message) +
               "); o oprire forțată înainte de sfârșit l-ar lăsa pe loc");
}

} // namespace zuvo::app
