// The start's sweep of the temporaries recorded in the editor's folders
// (temp_records.h).
#include <QtConcurrent/QtConcurrentMap>

#include <cerrno>
#include <unordered_map>

#include "model/files/sweep_log.h"
#include "model/files/temp_record_format.h"
#include "model/files/temp_records.h"
#include "shell/core/atomic_file.h"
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

// Records read a chunk at a time on every core and settled in order on the
// calling thread, the next chunk read while one is settled: a flood of them
// is read in a fraction of the time, and no more than two chunks are held
// at once.
constexpr qsizetype kChunk = 4096;
// The records' folders held open at once: a start that meets more opens
// some again rather than run out of descriptors.
constexpr std::size_t kOpenFolders = 256;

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

// What one start settles of the records in the opened folder `records`;
// `told` names those an earlier start told as unproven.
class Sweep {
public:
    Sweep(FileOps& ops, const OpenFolder& records, QSet<QString> told)
        : ops_(ops), records_(records), told_(std::move(told)) {}

    void settle(const Read& read);
    const Swept& swept() const { return swept_; }
    void log() const { log_.write(); }
    // The records told as unproven that stay, up to this start.
    const QSet<QString>& told() const { return toldNow_; }
    bool toldChanged() const { return toldNow_ != told_; }

private:
    // A record's folder, reached without a link on the way, or why it
    // cannot be: opened once a start, however many records name it.
    struct Folder {
        std::optional<OpenFolder> open;
        int error = 0;
    };
    const Folder& folderOf(const QString& path);
    // The record `name` stays, and stays told if it was.
    void stays(const QString& name) {
        if (told_.contains(name)) toldNow_.insert(name);
    }

    FileOps& ops_;
    const OpenFolder& records_;
    const QSet<QString> told_;
    QSet<QString> toldNow_;
    Swept swept_;
    SweepLog log_;
    std::unordered_map<QString, Folder> folders_;
    std::size_t opened_ = 0;
};

const Sweep::Folder& Sweep::folderOf(const QString& path) {
    if (const auto known = folders_.find(path); known != folders_.end()) return known->second;
    if (opened_ == kOpenFolders) {
        // Those that could not be opened stay known.
        std::erase_if(folders_, [](const auto& entry) { return entry.second.open.has_value(); });
        opened_ = 0;
    }
    Folder folder;
    auto opened = OpenFolder::openReal(ops_, path);
    if (opened) {
        folder.open.emplace(std::move(opened).value());
        ++opened_;
    } else {
        folder.error = opened.error().errorNumber;
    }
    return folders_.emplace(path, std::move(folder)).first->second;
}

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
    const Folder& folder = folderOf(record.folder);
    const OpenFolder* at = folder.open ? &*folder.open : nullptr;
    if (!at && folder.error != ELOOP && folder.error != ENOTDIR) {
        log_.add(kAway, path);
        return stays(read.name);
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
        if (!record.told && !told_.contains(read.name)) log_.add(kUnproven, path);
        toldNow_.insert(read.name);
        return;
    } else if (!sameItem(now, made, provesFile(*made, false) ? Since::written : Since::untouched)) {
        // A birth time proves the file whatever was written into it since;
        // without one, its change time must be the one recorded too, so
        // that a file made anew on the same inode with the same size and
        // modification time is not taken for it.
        log_.add(kNotMade, path);
    } else if (FileStatus removed = at->removeFile(record.name); !removed.ok()) {
        log_.add(kNotRemoved, removed.error().message);
        return stays(read.name); // for the next start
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
    const QString toldName = ToldRecords::fileName();
    // One listing, in the order the file system gives.
    QStringList named;
    for (const QString& name : records->names()) {
        if (folder.named(name)) {
            named << name;
            continue;
        }
        // What a kill left of a record's writing, or of the told ones'.
        const auto id =
            folder.cutOff(name) || hiddenTempTarget(name) == toldName ? records->identityOf(name) : std::nullopt;
        if (isFile(id)) (void)records->removeFile(name);
    }
    // Unreadable, it is as if none was told: they are told again.
    const auto toldBytes = records->read(toldName, ToldRecords::kMaxBytes);
    const auto told = toldBytes ? ToldRecords::decode(*toldBytes) : Decoded<ToldRecords>(DecodeError{});
    Sweep sweep(ops_, *records, told ? told->names : QSet<QString>());
    const auto readFrom = [&](qsizetype at) {
        return QtConcurrent::mapped(named.mid(at, kChunk),
                                    [&](const QString& name) { return readRecord(*records, name); });
    };
    QFuture<Read> next = readFrom(0);
    for (qsizetype at = 0; at < named.size(); at += kChunk) {
        const QList<Read> chunk = next.results();
        if (at + kChunk < named.size()) next = readFrom(at + kChunk);
        for (const Read& read : chunk) sweep.settle(read);
    }
    sweep.log();
    // One write a start at most, when what is told has changed.
    if (sweep.told().isEmpty()) {
        if (toldBytes) (void)records->removeFile(toldName);
    } else if (sweep.toldChanged() || !told) {
        if (FileStatus written = folder.write(ops_, toldName, ToldRecords{sweep.told()}.encode()); !written.ok())
            logWarning("temporarele nedovedite nu pot fi notate ca semnalate (" + written.error().message +
                       "); o pornire următoare le semnalează din nou");
    }
    return sweep.swept();
}

} // namespace zuvo::app
