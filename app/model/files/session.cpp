/*
 * Reads and replaces the saved session, and keeps a file it cannot decode from being overwritten.
 * The first write() of an object checks the existing file and moves it aside if needed; later
 * writes go straight to the atomic replacement.
 */
#include "model/files/session.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMimeDatabase>

#include "model/records/project_file.h"
#include "model/records/store.h"
#include "shell/core/atomic_file.h"
#include "shell/core/log.h"

namespace zuvo::app {

FileType projectFileType() {
    const QMimeType declared = QMimeDatabase().mimeTypeForName("application/x-zuvo-project");
    // The system's filter text is used when it knows the type, otherwise the built-in one.
    if (declared.isValid()) return {{declared.filterString()}, "zuvo"};
    return {{"ZUVO (*.zuvo)"}, "zuvo"};
}

QString SessionFile::path() { return Store::supportDir() + "/session.zuvo"; }

std::optional<QByteArray> SessionFile::read() {
    auto bytes = readRegularFile(path(), kMaxProjectBytes);
    if (!bytes) return std::nullopt;
    return std::move(bytes).value();
}

QString SessionFile::asideName(const QDateTime& modified) {
    return "session-unreadable-" + modified.toString("yyyy-MM-dd-HHmmss") + ".zuvo";
}

FileStatus SessionFile::moveAsideIfUnreadable(FileOps& ops) {
    const QString file = path();
    if (!ops.exists(file)) return {};
    // A failed read counts as unreadable too, just like bytes that do not decode.
    if (const auto bytes = read(); bytes && ProjectFile::decode(*bytes).ok()) return {};
    const QString aside = freePath(ops, parentDir(file) + "/" + asideName(QFileInfo(file).lastModified()));
    if (FileStatus moved = ops.move(file, aside); !moved.ok()) return moved;
    Log::write("project", "AVERTISMENT: sesiunea salvată nu se putea citi; păstrată ca " + Log::shortName(aside));
    return {};
}

FileStatus SessionFile::write(FileOps& ops, const QByteArray& bytes, Flush flush) {
    if (!checked_) {
        if (FileStatus aside = moveAsideIfUnreadable(ops); !aside.ok()) return aside;
        // Set only after the check succeeded, so a failed move is tried again at the next write.
        checked_ = true;
    }
    return writeFileAtomically(ops, path(), bytes, flush);
}

} // namespace zuvo::app
