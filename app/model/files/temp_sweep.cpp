// The start's sweep of the temporaries recorded in the editor's folders
// (temp_records.h).
#include <QHash>
#include <QtConcurrent/QtConcurrentMap>

#include <cerrno>
#include <vector>

#include "model/files/sweep_log.h"
#include "model/files/temp_record_format.h"
#include "model/files/temp_records.h"
#include "shell/core/open_folder.h"

namespace zuvo::app {

namespace {

// What a start leaves of the recorded temporaries, a line a kind.
const QString kUnreadable = QStringLiteral("înregistrări de fișiere temporare ilizibile, șterse");
const QString kAway =
    QStringLiteral("temporare înregistrate ale căror foldere nu sunt disponibile, păstrate pentru o pornire următoare");
const QString kLinked =
    QStringLiteral("temporare înregistrate care nu mai sunt în folderul lor (o legătură pe drum), lăsate neatinse");
const QString kNotMade =
    QStringLiteral("temporare înregistrate care nu mai sunt fișierele făcute de aplicație, lăsate neatinse");
const QString kUnproven = QStringLiteral("temporare înregistrate care nu se pot dovedi făcute de aplicație, lăsate "
                                         "neatinse, cu înregistrarea păstrată");
const QString kNotRemoved = QStringLiteral("temporare neșterse, păstrate în evidență");

// Records read a chunk at a time on every core, then settled in order on
// the calling thread: a flood of them is read in a fraction of the time,
// and no more than a chunk is held at once.
constexpr qsizetype kChunk = 4096;

// One record's file as read: its record, or why it cannot be read.
struct Read {
    QString name;
    bool isRecord = true; // false: something else stands under a record's name
    Decoded<TempRecord> record;
};

Read readRecord(const OpenFolder& records, const QString& name) {
    Read read{name, true, DecodeError{}};
    const auto bytes = records.read(name, kMaxTempRecordBytes);
    if (bytes) {
        read.record = TempRecord::decode(*bytes);
        return read;
    }
    const auto id = records.identityOf(name);
    read.isRecord = isFile(id);
    read.record = DecodeError{bytes.error().message.toStdString()};
    return read;
}

// What one start settles of the records in the opened folder `records`.
class Sweep {
public:
    Sweep(FileOps& ops, const OpenFolder& records, const RecordFolder& folder)
        : ops_(ops), records_(records), folder_(folder) {}

    void settle(const Read& read);
    const Swept& swept() const { return swept_; }
    void log() const { log_.write(); }

private:
    FileOps& ops_;
    const OpenFolder& records_;
    const RecordFolder& folder_;
    Swept swept_;
    SweepLog log_;
    // The folders that could not be opened at this start, with why: a
    // disk not mounted is looked for once, however many records name it.
    QHash<QString, int> unopened_;
};

void Sweep::settle(const Read& read) {
    if (!read.isRecord) return;
    if (!read.record) {
        log_.add(kUnreadable,
                 records_.pathOf(read.name) + " (" + QString::fromStdString(read.record.error().message) + ")");
        (void)records_.removeFile(read.name);
        return;
    }
    const TempRecord& record = *read.record;
    const QString path = record.path();
    // Its folder, reached without a link on the way, holds the one name
    // that is looked at and removed.
    std::optional<OpenFolder> at;
    int unopenedBy = unopened_.value(record.folder, 0);
    if (!unopenedBy) {
        auto opened = OpenFolder::openReal(ops_, record.folder);
        if (opened) at.emplace(std::move(opened).value());
        else unopened_.insert(record.folder, unopenedBy = opened.error().errorNumber);
    }
    if (!at && unopenedBy != ELOOP && unopenedBy != ENOTDIR) {
        log_.add(kAway, path);
        return; // its record stays
    }
    const auto now = at ? at->identityOf(record.name) : std::nullopt;
    const std::optional<FileIdentity>& made = record.identity;
    if (!at) {
        log_.add(kLinked, path);
    } else if (!now) {
        // Gone already, or never made.
    } else if (!isFile(now)) {
        // A temporary is a file: a folder is never one, whatever its record
        // says.
        log_.add(kNotMade, path);
    } else if (record.earlier || !made || now->device != made->device) {
        // Not proven either way (its identity never recorded, or its disk
        // mounted again on another device number): it stays, and so does
        // its record, for a start that can tell; said once.
        if (!record.told) {
            log_.add(kUnproven, path);
            TempRecord told = record;
            told.told = true;
            (void)folder_.write(ops_, read.name, told.encode());
        }
        return;
    } else if (!sameItem(now, made, provesFile(*made, false) ? Since::written : Since::untouched)) {
        // A birth time proves the file whatever was written into it since;
        // without one, its change time must be the one recorded too, so
        // that a file made anew on the same inode with the same size and
        // modification time is not taken for it.
        log_.add(kNotMade, path);
    } else if (FileStatus removed = at->removeFile(record.name); !removed.ok()) {
        log_.add(kNotRemoved, removed.error().message);
        return; // its record stays for the next start
    } else {
        swept_.add(now->size);
    }
    (void)records_.removeFile(read.name);
}

} // namespace

Swept TempRecords::sweep() {
    const auto records = OpenFolder::open(ops_, dir_);
    if (!records) {
        if (records.error().errorNumber != ENOENT) logUnopened(records.error());
        return {};
    }
    const RecordFolder folder = tempRecordFolder(dir_);
    // One listing, in the order the file system gives.
    QStringList named;
    for (const QString& name : records->names()) {
        if (folder.named(name)) {
            named << name;
            continue;
        }
        // What a kill left of a record's writing.
        const auto id = folder.cutOff(name) ? records->identityOf(name) : std::nullopt;
        if (isFile(id)) (void)records->removeFile(name);
    }
    Sweep sweep(ops_, *records, folder);
    for (qsizetype at = 0; at < named.size(); at += kChunk) {
        const std::vector<Read> chunk = QtConcurrent::blockingMapped<std::vector<Read>>(
            named.mid(at, kChunk), [&](const QString& name) { return readRecord(*records, name); });
        for (const Read& read : chunk) sweep.settle(read);
    }
    sweep.log();
    return sweep.swept();
}

} // namespace zuvo::app
