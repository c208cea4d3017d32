// Putting a set of files into their folders without ever leaving a broken
// set behind: every new file is written under a temporary name in its
// folder first; then each old file is renamed aside and the new one renamed
// into place; only when all of them are in place may the old ones be
// deleted. Any failure puts the old files back and removes the new ones.
#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <optional>
#include <variant>
#include <vector>

#include "base/result.h"

namespace zuvo::app {

// A step on files: done, or the error's text.
using StepStatus = Result<void, QString>;

// The file operations a placement uses. Each fails with the error's text;
// the system form works on the real file system.
class FileSteps {
public:
    virtual ~FileSteps() = default;
    virtual StepStatus makeFolder(const QString& dir);
    // Creates `path` as a new file (never an existing one) with `bytes`.
    virtual StepStatus writeNew(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions);
    // Copies `source` into the new file `path`.
    virtual StepStatus copyNew(const QString& source, const QString& path, QFileDevice::Permissions permissions);
    // Renames `from` to `to`; with `replace` false an existing `to` is an error.
    virtual StepStatus rename(const QString& from, const QString& to, bool replace);
    virtual bool remove(const QString& path);
};

// One file to put into place: its content is a source file or bytes; no
// content takes the old file away.
struct Placement {
    QString target;
    std::variant<std::monostate, QString, QByteArray> content; // nothing, source path, or the bytes
    QFileDevice::Permissions permissions;
};

// A set of placements whose old files are kept aside (".<name>.old-…"
// beside them) until commit() removes them or rollback() puts them back.
class FileSwap {
public:
    explicit FileSwap(FileSteps& steps) : steps_(steps) {}

    // Writes every new file beside its target, then moves each old file
    // aside and the new one in. A failure puts everything back.
    StepStatus apply(const std::vector<Placement>& files);

    struct Swapped {
        QString target;
        QString aside;  // the old file, empty when there was none
        bool placed;    // a new file is at the target
        QString staged; // the new file's name until it is placed
    };
    const std::vector<Swapped>& swapped() const { return items_; }

    void commit();
    void rollback();

private:
    FileSteps& steps_;
    std::vector<Swapped> items_;
};

// Places every file, or none.
StepStatus placeFiles(const std::vector<Placement>& files, FileSteps& steps);

} // namespace zuvo::app
