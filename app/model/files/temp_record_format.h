#pragma once
// The record of one temporary in the editor's folders, as the support
// folder's "temporaries" keep it (temp_records.h): its real folder, its
// name and, from when that proves it, its identity.

#include <optional>

#include <QByteArray>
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
    bool told = false;    // a start found it unproven and logged it
    QString path() const { return folder + "/" + name; }

    QByteArray encode() const;
    static Decoded<TempRecord> decode(const QByteArray& bytes);
};

// The records' folder `dir`, and the largest record read.
RecordFolder tempRecordFolder(const QString& dir);
inline constexpr qint64 kMaxTempRecordBytes = 64 * 1024;

} // namespace zuvo::app
