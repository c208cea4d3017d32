#pragma once
// The session file "session.zuvo" in the support folder: the project as it
// stands after the last change, read back at the next start.

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "model/files/dialogs.h"
#include "shell/core/file_ops.h"

namespace zuvo::app {

// What the save and open panels offer for project files (the session's
// format too).
FileType projectFileType();

class SessionFile {
public:
    static QString path();
    // What ProjectModel::apply() is told the session's document is called.
    static QString label() { return QStringLiteral("sesiune"); }
    // The file's bytes; none when there is no readable file (not a regular
    // file, or larger than any project).
    static std::optional<QByteArray> read();

    // Replaces the file atomically, flushed as far as `flush` says. Before
    // the first write of this object an existing file that does not decode
    // as a project document is kept under a name with its modification time
    // ("session-unreadable-<time>.zuvo"); when it cannot be moved aside
    // nothing is written.
    FileStatus write(FileOps& ops, const QByteArray& bytes, Flush flush = Flush::disk);

    // Whether the last write failed: the model reports only the first
    // failure of a run of them.
    bool failing() const { return failing_; }
    void setFailing(bool on) { failing_ = on; }

    // The name an unreadable session file of that time is kept under.
    static QString asideName(const QDateTime& modified);

private:
    FileStatus moveAsideIfUnreadable(FileOps& ops);

    bool checked_ = false;
    bool failing_ = false;
};

} // namespace zuvo::app
