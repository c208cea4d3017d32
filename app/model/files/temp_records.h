#pragma once
// Temporaries that the application makes in folders the editor chose: the
// atomic temporary beside a saved project, the partial file beside a
// video's extracted sound. Each is recorded in the support folder before it
// is made and its record goes once it is gone, so that the start after a
// kill removes exactly the recorded ones still there. Nothing is ever
// removed from the editor's folders by the pattern of a name.

#include <map>

#include <QString>

#include "base/result.h"
#include "model/files/leftovers.h"
#include "shell/base/atomic_file.h"
#include "shell/base/file_ops.h"

namespace zuvo::app {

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

    private:
        friend class TempRecords;
        Record(FileOps& ops, QString file) : ops_(&ops), file_(std::move(file)) {}
        FileOps* ops_;
        QString file_;
    };

    // Records `path`, an absolute path where nothing is yet, before it is
    // made. Fails when the record cannot be written.
    Result<Record, FileError> record(const QString& path);

    // An atomic write's temporary, recorded until it is gone.
    FileStatus willMake(const QString& path) override;
    void gone(const QString& path) override;

    // Removes the recorded temporaries that are still there (regular files
    // only; a link or a folder in their place is left and logged) and the
    // records. Only for the owner of the support folder.
    Swept sweep();

private:
    QString dir_;
    FileOps& ops_;
    std::map<QString, Record> made_; // the atomic writes' records, by temporary
};

} // namespace zuvo::app
