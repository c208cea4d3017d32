#pragma once
// The record of one temporary in the editor's folders, as the support
// folder's "temporaries" keep it (temp_records.h): its real folder, its
// name and, from when that proves it, its identity. Beside the records, the
// names of those a start told in the log as unproven.

#include <optional>

#include <QByteArray>
#include <QSet>
#include <QString>

#include "model/files/record_folder.h"
#include "model/records/json_fields.h"
#include "shell/core/file_ops.h"

namespace zuvo::app {

struct TempRecord {
    QString folder; // the temporary's real folder
    QString name;
    std::optional<FileIdentity> identity;
    bool earlier = false; // a path only, as an earlier version recorded it
    bool told = false;    // an earlier version found it unproven and logged it
    QString path() const { return folder + "/" + name; }

    QByteArray encode() const;
    static Decoded<TempRecord> decode(const QByteArray& bytes);
};

// The records' folder `dir`, and the largest record read.
RecordFolder tempRecordFolder(const QString& dir);
inline constexpr qint64 kMaxTempRecordBytes = 64 * 1024;

// The records that starts found unproven and logged, by their file names,
// in one file of the records' folder: each is told once, and no record is
// rewritten to say so.
struct ToldRecords {
    QSet<QString> names;

    QByteArray encode() const;
    static Decoded<ToldRecords> decode(const QByteArray& bytes);
    // Its file's name in the records' folder, and the largest read.
    static QString fileName() { return QStringLiteral("told.json"); }
    static constexpr qint64 kMaxBytes = 64 << 20;
};

} // namespace zuvo::app
