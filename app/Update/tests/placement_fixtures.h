// For the tests that put files in place: file steps that fail at one
// chosen call, and a snapshot of a folder's files.
#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <map>

#include "Update/place_files.h"

namespace zuvo::app::testing {

// Every file below `root` (hidden ones too) with its bytes.
inline std::map<QString, QByteArray> snapshot(const QString& root) {
    std::map<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        files[QDir(root).relativeFilePath(path)] =
            f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    return files;
}

// File steps that fail their n-th call (counting from 1), 0 for none.
class FailingSteps : public FileSteps {
public:
    int failAt = 0;
    int calls = 0;

    StepStatus makeFolder(const QString& dir) override { return hit() ? fault("folder") : FileSteps::makeFolder(dir); }
    StepStatus writeNew(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions) override {
        return hit() ? fault("write") : FileSteps::writeNew(path, bytes, permissions);
    }
    StepStatus copyNew(const QString& source, const QString& path, QFileDevice::Permissions permissions) override {
        return hit() ? fault("copy") : FileSteps::copyNew(source, path, permissions);
    }
    StepStatus rename(const QString& from, const QString& to, bool replace) override {
        return hit() ? fault("rename") : FileSteps::rename(from, to, replace);
    }

private:
    bool hit() { return ++calls == failAt; }
    static StepStatus fault(const char* step) { return QStringLiteral("injected %1 fault").arg(step); }
};

} // namespace zuvo::app::testing
