#pragma once
// Temporaries that the application makes in folders the editor chose: the
// atomic temporary beside a saved project, the partial file beside a
// video's extracted sound. Each is recorded in the support folder by its
// real folder (no link on the way) and its name before it is made, then by
// its identity from when that proves it (file_ops.h: writeNewKnown); the
// record goes once the temporary is gone. The start after a kill removes a
// recorded temporary only when the file there is the very one made, and
// keeps the record of one it can prove neither way; nothing is ever
// removed from the editor's folders by the pattern of a name.

#include <atomic>
#include <map>
#include <optional>

#include <QString>
#include <QStringList>

class QThreadPool;

#include "base/result.h"
#include "model/files/leftovers.h"
#include "model/files/temp_record_format.h"
#include "shell/core/atomic_file.h"
#include "shell/core/file_ops.h"
#include "shell/core/open_folder.h"

namespace zuvo::app {

class TempRecordsSweep;

class TempRecords final : public TempWitness {
public:
    // The records go into `dir`.
    explicit TempRecords(QString dir, FileOps& ops = FileOps::system());
    // The records' folder of a support folder, and the application's.
    static QString dirIn(const QString& supportDir);
    static TempRecords app();

    // One temporary's record, removed when this goes (after the temporary
    // is renamed or removed).
    class Record {
    public:
        Record(Record&& other) noexcept;
        Record& operator=(Record&&) = delete;
        ~Record();

        // Adds the identity of the temporary, once it is made.
        FileStatus made(const FileIdentity& identity);
        // Adds the identity of the open temporary `fd` once it proves the
        // file from then on (file_ops.h: provesFile; `done`: its bytes are
        // written). Nothing more once an identity was added.
        FileStatus identify(int fd, bool done);

    private:
        friend class TempRecords;
        Record(FileOps& ops, QString dir, QString file, TempRecord record);
        FileOps* ops_;
        QString dir_;
        QString file_;
        TempRecord record_; // its identity once added
    };

    // Records `path`, an absolute path in an existing folder where nothing
    // is yet, before it is made. Fails when the record cannot be written.
    Result<Record, FileError> record(const QString& path);

    // An atomic write's temporary (atomic_file.h): recorded before it is
    // made and by its identity once it is, until it is gone. A record that
    // cannot be written is logged, and the write goes on.
    FileStatus willMake(const QString& path) override;
    FileStatus made(const QString& path, const FileIdentity& identity) override;
    void gone(const QString& path) override;

    // Removes the recorded temporaries that are still there, each only
    // when it is the very file made, and their records; what is left is
    // logged. A record whose folder is not there (a disk not mounted)
    // stays for a later start, and so does one whose file is there but
    // cannot be proven either way (recorded without its identity, or on a
    // disk mounted again on another device number), logged once. The
    // records are settled folder by folder, each folder opened once however
    // many records and folders there are. Only for the owner of the
    // support folder.
    Swept sweep();
    // The same in two steps: the records there are listed now, so that none
    // made later is among them, and settled by the sweep's run(), which may
    // be on another thread while this process makes records of its own.
    TempRecordsSweep listed();

private:
    QString dir_;
    FileOps& ops_;
    std::map<QString, Record> made_; // the atomic writes' records, by temporary
};

// The records that one sweep of TempRecords settles, listed.
class TempRecordsSweep {
public:
    TempRecordsSweep(TempRecordsSweep&&) noexcept;
    ~TempRecordsSweep();

    // Settles the records listed, reading them on the threads of `pool`,
    // until all are or `stop` is set: those not settled by then stay as
    // they are for a later start, told if they were. Once `stop` is set,
    // nothing more is looked at nor changed, save the one removal under
    // way. What it removed.
    Swept run(const std::atomic<bool>& stop, QThreadPool& pool);

private:
    friend class TempRecords;
    TempRecordsSweep(FileOps& ops, QString dir);

    FileOps* ops_;
    QString dir_;
    std::optional<OpenFolder> records_;
    QStringList named_;
};

// Logs that the temporary `path` is made without a record: a kill before it
// is gone leaves it there.
void logUnrecorded(const QString& path, const FileError& why);

} // namespace zuvo::app
