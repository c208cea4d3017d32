// SHA-256 of a file, read in 8 MiB chunks so that memory stays at one chunk
// whatever the file's size.
#pragma once

#include <QString>

#include <optional>
#include <stdexcept>

namespace zuvo::app {

// A file that cannot be opened or read; `what()` is the system's text.
struct FileReadError : std::runtime_error {
    explicit FileReadError(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

inline constexpr qint64 kSha256ChunkBytes = 8'388'608;

// 64 lower-case hexadecimal digits; throws FileReadError.
QString sha256Of(const QString& path);
// The same, or nothing when the file cannot be opened or read.
std::optional<QString> sha256IfReadable(const QString& path);

} // namespace zuvo::app
