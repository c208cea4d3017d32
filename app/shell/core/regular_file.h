#pragma once
// Reading a file whole without ever waiting on what stands in its place:
// a pipe would hold its reader forever and a device would be read without
// end, so only a regular file of a known largest size is read.

#include <sys/stat.h>

#include <QByteArray>
#include <QString>

#include "base/result.h"

namespace zuvo::app {

struct FileError {
    QString message;     // "<operation> <path>: <reason>"
    int errorNumber = 0; // the system's errno, 0 when none is known
    bool operator==(const FileError&) const = default;
};

// The failure of `operation` on `path` with the system's error number `err`,
// the system's words for it as the reason.
FileError fileFailure(const char* operation, const QString& path, int err);

// Why the item `st` describes cannot be read whole as a file of at most
// `maxBytes` bytes (for the log), or empty when it can.
QString regularFileRefusal(const struct stat& st, qint64 maxBytes);

// The whole content of an existing regular file (links followed) of at most
// `maxBytes`; a pipe, a device or a folder is refused without waiting on it
// or reading it, and so is a larger file. The error is
// "citire <path>: <reason>".
Result<QByteArray, FileError> readRegularFile(const QString& path, qint64 maxBytes);
// The same of the open file `fd` (read from where it stands), `path` naming
// it in the error.
Result<QByteArray, FileError> readRegularFile(int fd, const QString& path, qint64 maxBytes);

} // namespace zuvo::app
