// Putting a set of files into their folders without ever leaving a broken
// set behind: every new file is written under a temporary name in its
// folder first; then each old file is renamed aside and the new one renamed
// into place; only when all of them are in place are the old ones deleted.
// Any failure puts the old files back and removes the new ones.
#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace zuvo::app {

// The file operations a placement uses. Each returns the error's text on
// failure; the system form works on the real file system.
class FileSteps {
public:
    virtual ~FileSteps() = default;
    virtual std::optional<QString> makeFolder(const QString& dir);
    // Creates `path` as a new file (never an existing one) with `bytes`.
    virtual std::optional<QString> writeNew(const QString& path, const QByteArray& bytes,
                                            QFileDevice::Permissions permissions);
    // Copies `source` into the new file `path`.
    virtual std::optional<QString> copyNew(const QString& source, const QString& path,
                                           QFileDevice::Permissions permissions);
    // Renames `from` to `to`; with `replace` false an existing `to` is an error.
    virtual std::optional<QString> rename(const QString& from, const QString& to, bool replace);
    virtual bool remove(const QString& path);
};

// One file to put into place: its content is a source file or bytes.
struct Placement {
    QString target;
    std::variant<QString, QByteArray> content; // source path, or the bytes
    QFileDevice::Permissions permissions;
};

// Places every file, or none; the error's text on failure.
std::optional<QString> placeFiles(const std::vector<Placement>& files, FileSteps& steps);

} // namespace zuvo::app
