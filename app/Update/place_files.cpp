/*
 * Puts a set of files in place so that either all change or, as far as the steps back succeed,
 * none do. apply() first writes the new files under hidden names beside their targets, then
 * renames old files aside and new ones in. A record per file notes how far it got, and rollback()
 * undoes just that much. After a success the old files stay aside until commit() deletes them or
 * rollback() brings them back.
 */
#include "Update/place_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

namespace zuvo::app {

namespace {

// ".<name>.<tag>-<8 hex digits>" beside `path`.
QString sibling(const QString& path, const char* tag) {
    // In the target's own folder, so that the later rename stays within one file system. For
    // example, "/b/ZUVO" gives "/b/.ZUVO.new-0001a2b3".
    const QFileInfo info(path);
    return info.dir().filePath(QStringLiteral(".%1.%2-%3")
                                   .arg(info.fileName(), QLatin1String(tag))
                                   .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
}

bool exists(const QString& path) {
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one, which still occupies the name.
    return info.exists() || info.isSymLink();
}

} // namespace

StepStatus FileSteps::makeFolder(const QString& dir) {
    if (QDir().mkpath(dir)) return {};
    return dir + QStringLiteral(": cannot create the folder");
}

StepStatus FileSteps::writeNew(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions) {
    QFile file(path);
    // NewOnly fails on an existing file, so the removal below can only hit the file made here.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return path + QStringLiteral(": ") + file.errorString();
    if (file.write(bytes) != bytes.size() || !file.flush() || !file.setPermissions(permissions)) {
        const QString error = path + QStringLiteral(": ") + file.errorString();
        file.close();
        QFile::remove(path);
        return error;
    }
    return {};
}

StepStatus FileSteps::copyNew(const QString& source, const QString& path, QFileDevice::Permissions permissions) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return source + QStringLiteral(": ") + in.errorString();
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return path + QStringLiteral(": ") + out.errorString();
    const auto fail = [&](const QFile& which) {
        // The text is taken first, because closing a file clears its error.
        const QString error = which.fileName() + QStringLiteral(": ") + which.errorString();
        out.close();
        QFile::remove(path);
        return error;
    };
    QByteArray chunk;
    while (!(chunk = in.read(1 << 20)).isEmpty()) {
        if (out.write(chunk) != chunk.size()) return fail(out);
    }
    // An empty chunk means the end or a failed read; the error tells them apart.
    if (in.error() != QFileDevice::NoError) return fail(in);
    if (!out.flush() || !out.setPermissions(permissions)) return fail(out);
    return {};
}

StepStatus FileSteps::rename(const QString& from, const QString& to, bool replace) {
    const QByteArray a = QFile::encodeName(from);
    const QByteArray b = QFile::encodeName(to);
    // Without replace, an existing target makes the call fail instead of being overwritten.
    const int result = replace ? std::rename(a.constData(), b.constData())
                               : ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE);
    if (result == 0) return {};
    return from + QStringLiteral(" → ") + to + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

bool FileSteps::remove(const QString& path) { return QFile::remove(path); }

StepStatus FileSwap::apply(const std::vector<Placement>& files) {
    items_.clear();
    items_.reserve(files.size());
    for (const Placement& file : files) {
        Swapped item{file.target, {}, false, {}};
        StepStatus done;
        // An entry without content asks only for its target to go: nothing is staged, and the
        // second pass just moves the old file aside.
        if (!std::holds_alternative<std::monostate>(file.content)) {
            item.staged = sibling(file.target, "new");
            done = steps_.makeFolder(QFileInfo(file.target).absolutePath());
            if (done) {
                if (const auto* source = std::get_if<QString>(&file.content))
                    done = steps_.copyNew(*source, item.staged, file.permissions);
                else done = steps_.writeNew(item.staged, std::get<QByteArray>(file.content), file.permissions);
            }
            // copyNew() and writeNew() remove their own partial file when they fail.
            if (!done) item.staged.clear();
        }
        items_.push_back(item);
        if (!done) {
            rollback();
            return done;
        }
    }
    for (Swapped& item : items_) {
        StepStatus done;
        if (exists(item.target)) {
            const QString aside = sibling(item.target, "old");
            done = steps_.rename(item.target, aside, false);
            // Noted only once the rename has worked, so rollback() does not try to bring back a
            // file that never left.
            if (done) item.aside = aside;
        }
        if (done && !item.staged.isEmpty()) {
            done = steps_.rename(item.staged, item.target, true);
            if (done) {
                item.placed = true;
                item.staged.clear();
            }
        }
        if (!done) {
            rollback();
            return done;
        }
    }
    return {};
}

void FileSwap::commit() {
    for (const Swapped& item : items_) {
        if (!item.aside.isEmpty()) steps_.remove(item.aside);
    }
    items_.clear();
}

void FileSwap::rollback() {
    // Backwards, so that with one target given twice the later change is undone first.
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        if (it->placed) steps_.remove(it->target);
        if (!it->staged.isEmpty()) steps_.remove(it->staged);
        if (!it->aside.isEmpty()) (void)steps_.rename(it->aside, it->target, true);
    }
    items_.clear();
}

StepStatus placeFiles(const std::vector<Placement>& files, FileSteps& steps) {
    FileSwap swap(steps);
    // A failed apply() has already rolled back.
    if (StepStatus placed = swap.apply(files); !placed) return placed;
    swap.commit();
    return {};
}

} // namespace zuvo::app
