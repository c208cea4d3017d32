// File operations for tests that fail on request: the n-th changing call
// (counting from 0, every kind together), every call from the n-th on (the
// disk as a kill there leaves it), or every call of one kind. A failed call
// changes nothing on disk. `log` names each changing call made.
#pragma once

#include <functional>
#include <mutex>
#include <optional>

#include <QStringList>

#include "shell/core/file_ops.h"

namespace zuvo::app {

class FaultyFileOps final : public FileOps {
public:
    std::optional<int> failAt;   // the call that fails
    std::optional<int> deadFrom; // the first of the calls that all fail
    QString failKind;            // every call of this kind fails ("move", …)
    QStringList log;             // "<kind> <path>" of each changing call
    int diskFlushes = 0;         // writes flushed to the disk, and folder flushes
    // Called before each changing call with its index and kind.
    std::function<void(int index, const QString& kind)> before;
    // Called before an opened folder opens an item in it, with its path.
    std::function<void(const QString& path)> opening;
    // Whether the file system makes files without a name.
    bool namelessFiles = true;

    int calls() const { return int(log.size()); }

    FileStatus makeDir(const QString& p) override {
        return step("makeDir", p, [&] { return FileOps::makeDir(p); });
    }
    FileStatus writeNew(const QString& p, const QByteArray& b, Flush flush = Flush::disk) override {
        if (flush == Flush::disk) ++diskFlushes;
        return step("writeNew", p, [&] { return FileOps::writeNew(p, b, flush); });
    }
    // A kill while its identity is told (the calls that tell it are dead)
    // leaves no file.
    FileStatus writeNewKnown(const QString& p, const QByteArray& b, Flush flush,
                             const std::function<FileStatus(const FileIdentity&)>& made) override {
        if (flush == Flush::disk) ++diskFlushes;
        return step("writeNew", p, [&] {
            return FileOps::writeNewKnown(p, b, flush, [&](const FileIdentity& id) -> FileStatus {
                FileStatus told = made(id);
                if (told.ok() && deadFrom && calls() > *deadFrom) return FileError{"injected failure: killed"};
                return told;
            });
        });
    }
    FileStatus copyFile(const QString& a, const QString& b) override {
        return step("copyFile", b, [&] { return FileOps::copyFile(a, b); });
    }
    FileStatus move(const QString& a, const QString& b) override {
        return step("move", a + " -> " + b, [&] { return FileOps::move(a, b); });
    }
    FileStatus replace(const QString& a, const QString& b) override {
        return step("replace", b, [&] { return FileOps::replace(a, b); });
    }
    FileStatus removeAll(const QString& p) override {
        return step("removeAll", p, [&] { return FileOps::removeAll(p); });
    }
    int openIn(int dir, const QString& name, int flags, const QString& path) override {
        if (opening) {
            // Records are read on several threads at once.
            const std::lock_guard lock(openingMutex_);
            opening(path);
        }
        return FileOps::openIn(dir, name, flags, path);
    }
    FileStatus removeIn(int dir, const QString& name, bool folder, const QString& path) override {
        return step(folder ? "removeFolder" : "removeFile", path,
                    [&] { return FileOps::removeIn(dir, name, folder, path); });
    }
    FileStatus moveToTrash(const QString& p) override {
        return step("moveToTrash", p, [&] { return FileOps::moveToTrash(p); });
    }
    FileStatus syncDir(const QString& p) override {
        ++diskFlushes;
        return FileOps::syncDir(p);
    }

protected:
    bool makesNamelessFiles() const override { return namelessFiles; }

private:
    std::mutex openingMutex_;

    template <typename F>
    FileStatus step(const char* kind, const QString& what, F real) {
        const int index = calls();
        log.append(QString(kind) + " " + what);
        if (before) before(index, kind);
        if ((failAt && *failAt == index) || (deadFrom && index >= *deadFrom) || failKind == kind)
            return FileError{QString("injected failure: ") + kind + " " + what};
        return real();
    }
};

} // namespace zuvo::app
