#include "model/files/temp_records.h"

#include <cerrno>

#include <QFileInfo>
#include <QRandomGenerator>

#include "model/files/identity_json.h"
#include "model/files/record_folder.h"
#include "model/records/json_fields.h"
#include "model/records/store.h"
#include "shell/base/log.h"
#include "shell/base/open_folder.h"

namespace zuvo::app {

namespace {

constexpr const char* kTempFormat = "zuvo.temporary/2";
constexpr const char* kEarlierFormat = "zuvo.temporary/1";
constexpr qint64 kMaxRecordBytes = 64 * 1024;

RecordFolder folderOf(const QString& dir) { return {dir, QStringLiteral("temp-"), 16, QStringLiteral(".json")}; }

QString newRecordName() {
    const quint64 n = QRandomGenerator::global()->generate64();
    return "temp-" + QString::number(n, 16).rightJustified(16, '0') + ".json";
}

// `told`: a start found the temporary there and could not prove it the
// one made, and logged it.
QByteArray encode(const QString& folder, const QString& name, const std::optional<FileIdentity>& identity,
                  bool told = false) {
    Json j = Json::object();
    j["format"] = kTempFormat;
    j["folder"] = toJson(folder);
    j["name"] = toJson(name);
    j["identity"] = identity ? identityJson(*identity) : Json(nullptr);
    if (told) j["told"] = true;
    return QByteArray::fromStdString(j.dump());
}

// What a record holds: the temporary's real folder and name, and its
// identity once it was made. `earlier`: a path only, as an earlier version
// recorded it.
struct Recorded {
    QString folder;
    QString name;
    std::optional<FileIdentity> identity;
    bool earlier = false;
    bool told = false;
    QString path() const { return folder + "/" + name; }
};

Decoded<Recorded> decode(const QByteArray& bytes) {
    const Decoded<Json> doc = parseJson(bytes);
    if (!doc) return doc.error();
    FieldReader r(*doc, "temporary");
    Recorded read;
    const QString format = r.text("format");
    if (format == kEarlierFormat) {
        const QString path = r.text("path");
        r.check(QFileInfo(path).isAbsolute(), "\"path\": an absolute path is expected");
        read.folder = parentDir(path);
        read.name = fileName(path);
        read.earlier = true;
        return r.result(read);
    }
    r.check(format == kTempFormat, "\"format\": not a temporary's record");
    read.folder = r.text("folder");
    read.name = r.text("name");
    r.check(QFileInfo(read.folder).isAbsolute(), "\"folder\": an absolute path is expected");
    r.check(!read.name.isEmpty() && !read.name.contains('/') && read.name != "." && read.name != "..",
            "\"name\": a file name is expected");
    read.identity = readIdentity(r, r.find("identity"));
    read.told = r.optBool("told").value_or(false);
    return r.result(read);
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
    return folderOf(dir_).write(*ops_, fileName(file_), encode(folder_, name_, identity));
}

FileStatus TempRecords::Record::identify(int fd, bool done) {
    if (identified_) return {};
    const auto identity = identityOf(fd);
    if (!identity) return FileError{"identitate necunoscută: " + folder_ + "/" + name_};
    if (identity->birthNs == 0 && !done) return {};
    return made(*identity);
}

Result<TempRecords::Record, FileError> TempRecords::record(const QString& path) {
    // The folder as it is now: a link on the way that is later pointed
    // elsewhere never leads the sweep into another folder.
    const QString folder = realFolder(parentDir(path));
    if (folder.isEmpty()) return FileError{"înregistrare " + path + ": folderul nu există"};
    QString name = newRecordName();
    while (ops_.exists(dir_ + "/" + name)) name = newRecordName();
    if (FileStatus written = folderOf(dir_).write(ops_, name, encode(folder, fileName(path), std::nullopt));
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

Swept TempRecords::sweep() {
    const RecordFolder folder = folderOf(dir_);
    Swept swept;
    for (const QString& file : folder.records()) {
        const auto bytes = readRegularFile(file, kMaxRecordBytes);
        const Decoded<Recorded> read = bytes ? decode(*bytes) : Decoded<Recorded>(DecodeError{});
        if (!read) {
            const QString why = bytes ? QString::fromStdString(read.error().message) : bytes.error().message;
            logLeft("înregistrare de fișier temporar ilizibilă, ștearsă: " + file + " (" + why + ")");
            (void)ops_.removeFile(file);
            continue;
        }
        const QString path = read->path();
        // Its folder, reached without a link on the way, holds the one name
        // that is looked at and removed.
        const auto at = OpenFolder::openReal(ops_, read->folder);
        if (!at && at.error().errorNumber != ELOOP && at.error().errorNumber != ENOTDIR) {
            logLeft("folderul temporarului înregistrat " + path + " nu e disponibil; se reia la pornirea următoare");
            continue; // its record stays
        }
        const auto now = at ? at->identityOf(read->name) : std::nullopt;
        const std::optional<FileIdentity>& made = read->identity;
        if (!at) {
            logLeft("temporarul înregistrat " + path + " nu mai e în folderul său (o legătură pe drum); lăsat neatins");
        } else if (!now) {
            // Gone already, or never made.
        } else if (now->kind != FileIdentity::Kind::file) {
            // A temporary is a file: a folder is never one, whatever its
            // record says.
            logLeft("temporarul înregistrat " + path + " nu mai e fișierul făcut de aplicație; lăsat neatins");
        } else if (read->earlier || !made || now->device != made->device) {
            // Not proven either way (its identity never recorded, or its
            // disk mounted again on another device number): it stays, and
            // so does its record, for a start that can tell; said once.
            if (!read->told) {
                logLeft("temporarul înregistrat " + path +
                        " nu se poate dovedi făcut de aplicație; lăsat neatins, înregistrarea păstrată");
                (void)folder.write(ops_, fileName(file), encode(read->folder, read->name, made, true));
            }
            continue;
        } else if (!sameItem(now, made, made->birthNs != 0 ? Since::written : Since::untouched)) {
            // A birth time proves the file whatever was written into it
            // since; without one, its change time must be the one recorded
            // too, so that a file made anew on the same inode with the same
            // size and modification time is not taken for it.
            logLeft("temporarul înregistrat " + path + " nu mai e fișierul făcut de aplicație; lăsat neatins");
        } else if (FileStatus removed = at->removeFile(read->name); !removed.ok()) {
            logLeft("temporar neșters: " + removed.error().message);
            continue; // its record stays for the next start
        } else {
            ++swept.items;
            swept.bytes += now->size;
        }
        (void)ops_.removeFile(file);
    }
    folder.removeCutOff(ops_);
    return swept;
}

void logUnrecorded(const QString& path, const FileError& why) {
    logLeft("temporarul " + path + " nu este înregistrat (" + why.message +
            "); o oprire forțată înainte de sfârșit l-ar lăsa pe loc");
}

} // namespace zuvo::app
