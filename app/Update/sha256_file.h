// SHA-256 of a file, read in 8 MiB chunks so that memory stays at one chunk
// whatever the file's size.
#pragma once

#include <QString>

#include <optional>

#include "base/result.h"

namespace zuvo::app {

// A file that cannot be opened or read: "<path>: <the system's text>". Made
// by default (no answer yet) the text is empty.
struct FileReadError {
    QString text;
    bool operator==(const FileReadError&) const = default;
};

inline constexpr qint64 kSha256ChunkBytes = 8'388'608;

// 64 lower-case hexadecimal digits.
Result<QString, FileReadError> sha256Of(const QString& path);
// The same, or nothing when the file cannot be opened or read.
std::optional<QString> sha256IfReadable(const QString& path);

} // namespace zuvo::app
