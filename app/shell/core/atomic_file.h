#pragma once
// Replacing a file so that a reader sees either the complete old file or the
// complete new one: the new content goes into a hidden temporary file created
// exclusively beside the target, then takes the target's name in one rename.
// The one writer of such files and the one shape of their temporaries' names.

#include <functional>
#include <optional>

#include <QByteArray>
#include <QString>

#include "shell/core/file_ops.h"

namespace zuvo::app {

// The random hexadecimal digits of an atomic write's temporary.
inline constexpr int kTempRandomChars = 6;

// ".<name>.zuvo-tmp-" + `randomChars` random hexadecimal digits, beside `target`.
QString hiddenTempPath(const QString& target, int randomChars = kTempRandomChars);
// The name of the file that `entry`, a file name, is an atomic write's
// temporary for (".<name>.zuvo-tmp-" and kTempRandomChars digits), or none.
std::optional<QString> hiddenTempTarget(const QString& entry);

// Told of the temporary an atomic write makes, as the records of the
// temporaries in folders of the editor's are (temp_records.h).
class TempWitness {
public:
    virtual ~TempWitness() = default;
    // Before the temporary at `path` is made; a failure fails the write.
    virtual FileStatus willMake(const QString& path) = 0;
    // The temporary's identity once it is made (writeFileAtomically: before
    // it takes its name, where the file system allows; FileOps::writeNewKnown);
    // a failure leaves no temporary and fails the write.
    virtual FileStatus made(const QString& path, const FileIdentity& identity) = 0;
    // Once the temporary is gone: renamed onto its target or removed.
    virtual void gone(const QString& path) = 0;
};

// Fills a fresh temporary path beside `target` through `fill` (which must
// create the file there and leave nothing when it fails) and renames it onto
// `target`, then flushes the rename to the disk unless `flush` says the
// system's hands are enough. On any failure the temporary file is removed
// and `target` is as it was. `witness` is told of the temporary before it is
// made and once it is gone.
FileStatus placeAtomically(FileOps& ops, const QString& target,
                           const std::function<FileStatus(const QString& tempPath)>& fill, Flush flush = Flush::disk,
                           TempWitness* witness = nullptr);

// The bytes as the new content of `path`, flushed as far as `flush` says.
FileStatus writeFileAtomically(FileOps& ops, const QString& path, const QByteArray& bytes, Flush flush = Flush::disk,
                               TempWitness* witness = nullptr);

// `dst` replaced by a copy of `src`.
FileStatus safeReplace(FileOps& ops, const QString& dst, const QString& src);

} // namespace zuvo::app
