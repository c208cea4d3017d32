// The start's sweep of the temporaries recorded in the editor's folders
// (temp_records.h).
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <unordered_map>
#include <utility>
#include <vector>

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

// Records read a chunk at a time on every core, the next chunk read while
// one is taken in order: no more than two chunks are held at once.
constexpr qsizetype kChunk = 4096;
// The most that the records read and waiting for their folder hold: they
// are settled folder by folder, each folder opened once, when they reach it
// and at the end. However many folders a flood of records names, and in
// whatever order, each is opened once a start, or once for each time as
// much was held.
constexpr qsizetype kHeldBytes = 64 << 20;

// One record's file as read: its record, or why it cannot be read.
struct Read {
    QString name;
    bool read = false;    // false: not read, the sweep stopped first
    bool isRecord = true; // false: something else stands under a record's name
    Decoded<TempRecord> record = DecodeError{};
};

Read readRecord(const OpenFolder& records, const QString& name) {
    Read read{name, true};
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
// `told` names those an earlier start told as unproven. Once `stop` is
// set, what is not settled stays as it is.
class Settling {
public:
    Settling(FileOps& ops, const OpenFolder& records, QSet<QString> told, const std::atomic<bool>& stop,
             QThreadPool& pool)
        : ops_(ops), records_(records), told_(std::move(told)), stop_(stop), pool_(pool) {}

    // Settles a record that cannot be read at once, and holds one read by
    // its folder, settling all those held once they hold too much.
    void take(Read read);
    // Settles the records held, folder by folder.
    void settleHeld();
    // The record `name` stays as it is, told if it was.
    void stays(const QString& name) {
        if (told_.contains(name)) toldNow_.insert(name);
    }
    const Swept& swept() const { return swept_; }
    void log() const { log_.write(); }
    // The records told as unproven that stay, up to this start.
    const QSet<QString>& told() const { return toldNow_; }
    bool toldChanged() const { return toldNow_ != told_; }

private:
    // A record read, by the name of its file.
    struct Held {
        QString name;
        TempRecord record;
    };
    // Settles the record `held` of the folder `at`, reached without a link
    // on the way, where `now` is at its name, or of a folder that could not
    // be reached for the system's `error`.
    void settle(const Held& held, const OpenFolder* at, int error, const std::optional<FileIdentity>& now);

    FileOps& ops_;
    const OpenFolder& records_;
    const QSet<QString> told_;
    const std::atomic<bool>& stop_;
    QThreadPool& pool_;
    QSet<QString> toldNow_;
    Swept swept_;
    SweepLog log_;
    std::unordered_map<QString, std::vector<Held>> held_; // by folder
    qsizetype heldBytes_ = 0;
};

void Settling::take(Read read) {
    if (!read.read || stop_) return stays(read.name);
    if (!read.isRecord) return;
    if (!read.record) {
        log_.add(kUnreadable,
                 records_.pathOf(read.name) + " (" + QString::fromStdString(read.record.error().message) + ")");
        (void)records_.removeFile(read.name);
        return;
    }
    TempRecord& record = *read.record;
    auto [folder, added] = held_.try_emplace(record.folder);
    // The folder's path is held once, whatever number of records name it.
    if (added) heldBytes_ += folder->first.size() * qsizetype(sizeof(QChar));
    else record.folder = folder->first;
    heldBytes_ += qsizetype(sizeof(Held)) + (read.name.size() + record.name.size()) * qsizetype(sizeof(QChar));
    folder->second.push_back(Held{std::move(read.name), std::move(record)});
    if (heldBytes_ >= kHeldBytes) settleHeld();
}

void Settling::settleHeld() {
    for (const auto& [path, records] : held_) {
        if (stop_) {
            for (const Held& held : records) stays(held.name);
            continue;
        }
        const auto folder = OpenFolder::openReal(ops_, path);
        if (!folder) {
            for (const Held& held : records) {
                if (stop_) stays(held.name);
                else settle(held, nullptr, folder.error().errorNumber, std::nullopt);
            }
            continue;
        }
        // What is at each record's name, looked at on every core; once
        // stopped, nothing more is looked at nor settled.
        const auto now =
            QtConcurrent::blockingMapped<QList<std::optional<FileIdentity>>>(&pool_, records, [&](const Held& held) {
                return stop_ ? std::nullopt : folder->identityOf(held.record.name);
            });
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (stop_) stays(records[i].name);
            else settle(records[i], &*folder, 0, now[qsizetype(i)]);
        }
    }
    held_.clear();
    heldBytes_ = 0;
}

void Settling::settle(const Held& held, const OpenFolder* at, int error, const std::optional<FileIdentity>& now) {
    const TempRecord& record = held.record;
    const QString path = record.path();
    // Its folder, reached without a link on the way, holds the one name
    // that is looked at and removed.
    if (!at && error != ELOOP && error != ENOTDIR) {
        log_.add(kAway, path);
        return stays(held.name);
    }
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
        if (!record.told && !told_.contains(held.name)) log_.add(kUnproven, path);
        toldNow_.insert(held.name);
        return;
    } else if (!sameItem(now, made, provesFile(*made, false) ? Since::written : Since::untouched)) {
        // A birth time proves the file whatever was written into it since;
        // without one, its change time must be the one recorded too, so
        // that a file made anew on the same inode with the same size and
        // modification time is not taken for it.
        log_.add(kNotMade, path);
    } else if (FileStatus removed = at->removeFile(record.name); !removed.ok()) {
        log_.add(kNotRemoved, removed.error().message);
        return stays(held.name); // for the next start
    } else {
        swept_.add(now->size);
    }
    (void)records_.removeFile(held.name);
}

} // namespace

TempRecordsSweep::TempRecordsSweep(FileOps& ops, QString dir) : ops_(&ops), dir_(std::move(dir)) {
    auto records = OpenFolder::open(ops, dir_);
    if (!records) {
        if (records.error().errorNumber != ENOENT) logUnopened(records.error());
        return;
    }
    records_.emplace(std::move(records).value());
    const RecordFolder folder = tempRecordFolder(dir_);
    const QString toldName = ToldRecords::fileName();
    // One listing, in the order the file system gives.
    for (const QString& name : records_->names()) {
        if (folder.named(name)) {
            named_ << name;
            continue;
        }
        // What a kill left of a record's writing, or of the told ones'.
        const auto id =
            folder.cutOff(name) || hiddenTempTarget(name) == toldName ? records_->identityOf(name) : std::nullopt;
        if (isFile(id)) (void)records_->removeFile(name);
    }
}

TempRecordsSweep::TempRecordsSweep(TempRecordsSweep&&) noexcept = default;

TempRecordsSweep::~TempRecordsSweep() = default;

Swept TempRecordsSweep::run(const std::atomic<bool>& stop, QThreadPool& pool) {
    if (!records_) return {};
    const OpenFolder& records = *records_;
    const RecordFolder folder = tempRecordFolder(dir_);
    const QString toldName = ToldRecords::fileName();
    // Unreadable, it is as if none was told: they are told again.
    const auto toldBytes = records.read(toldName, ToldRecords::kMaxBytes);
    const auto told = toldBytes ? ToldRecords::decode(*toldBytes) : Decoded<ToldRecords>(DecodeError{});
    Settling settling(*ops_, records, told ? told->names : QSet<QString>(), stop, pool);
    // Each chunk read in place, one while the other is taken.
    std::vector<Read> chunks[2];
    const auto readFrom = [&](qsizetype at, std::vector<Read>& chunk) {
        chunk.clear();
        for (qsizetype i = at; i < std::min(at + kChunk, named_.size()); ++i) chunk.push_back(Read{named_[i]});
        // Once stopped, the records not read yet are left unread.
        return QtConcurrent::map(&pool, chunk, [&](Read& read) {
            if (!stop) read = readRecord(records, read.name);
        });
    };
    qsizetype at = 0;
    if (!named_.isEmpty()) {
        QFuture<void> next = readFrom(0, chunks[0]);
        for (int i = 0; at < named_.size(); at += kChunk, i ^= 1) {
            next.waitForFinished();
            if (stop) break;
            if (at + kChunk < named_.size()) next = readFrom(at + kChunk, chunks[i ^ 1]);
            for (Read& read : chunks[i]) settling.take(std::move(read));
        }
    }
    // Stopped: the records not read stay as they are.
    for (; at < named_.size(); ++at) settling.stays(named_[at]);
    settling.settleHeld();
    settling.log();
    // One write a start at most, when what is told has changed; none once
    // stopped, when another start may be settling them.
    if (stop) {
    } else if (settling.told().isEmpty()) {
        if (toldBytes) (void)records.removeFile(toldName);
    } else if (settling.toldChanged() || !told) {
        if (FileStatus written = folder.write(*ops_, toldName, ToldRecords{settling.told()}.encode()); !written.ok())
            logWarning("temporarele nedovedite nu pot fi notate ca semnalate (" + written.error().message +
                       "); o pornire următoare le semnalează din nou");
    }
    return settling.swept();
}

TempRecordsSweep TempRecords::listed() { return TempRecordsSweep(ops_, dir_); }

Swept TempRecords::sweep() { return listed().run(std::atomic<bool>(false), *QThreadPool::globalInstance()); }

} // namespace zuvo::app
