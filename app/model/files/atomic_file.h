#pragma once
// Replacing a file so that a reader sees either the complete old file or the
// complete new one: the new content goes into a hidden temporary file created
// exclusively beside the target, then takes the target's name in one rename.

#include <functional>

#include <QByteArray>
#include <QString>

#include "model/files/file_ops.h"

namespace zuvo::app {

class TempRecords;

// ".<name>.zuvo-tmp-" + `randomChars` random hexadecimal digits, beside `target`.
QString hiddenTempPath(const QString& target, int randomChars);

// Fills a fresh temporary path beside `target` through `fill` (which must
// create the file there) and renames it onto `target`, then flushes the
// rename to the disk unless `flush` says the system's hands are enough. On
// any failure the temporary file is removed and `target` is as it was.
// In a folder of the editor's the temporary is recorded in `records` first
// (temp_records.h); a record that cannot be written fails the write.
FileStatus placeAtomically(FileOps& ops, const QString& target,
                           const std::function<FileStatus(const QString& tempPath)>& fill, Flush flush = Flush::disk,
                           TempRecords* records = nullptr);

// The bytes as the new content of `path`, flushed as far as `flush` says.
FileStatus writeFileAtomically(FileOps& ops, const QString& path, const QByteArray& bytes, Flush flush = Flush::disk,
                               TempRecords* records = nullptr);

// `dst` replaced by a copy of `src`.
FileStatus safeReplace(FileOps& ops, const QString& dst, const QString& src);

} // namespace zuvo::app
