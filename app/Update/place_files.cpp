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
    const QFileInfo info(path);
    return info.dir().filePath(QStringLiteral(".%1.%2-%3")
                                   .arg(info.fileName(), QLatin1String(tag))
                                   .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
}

bool exists(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

struct Item {
    const Placement* file;
    QString temporary;
    QString aside; // the old file, when there was one and it was moved
    bool placed = false;
};

void undo(std::vector<Item>& items, FileSteps& steps) {
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if (it->placed) steps.remove(it->file->target);
        else if (!it->temporary.isEmpty()) steps.remove(it->temporary);
        if (!it->aside.isEmpty()) steps.rename(it->aside, it->file->target, true);
    }
}

} // namespace

std::optional<QString> FileSteps::makeFolder(const QString& dir) {
    if (QDir().mkpath(dir)) return std::nullopt;
    return dir + QStringLiteral(": cannot create the folder");
}

std::optional<QString> FileSteps::writeNew(const QString& path, const QByteArray& bytes,
                                           QFileDevice::Permissions permissions) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return path + QStringLiteral(": ") + file.errorString();
    if (file.write(bytes) != bytes.size() || !file.flush() || !file.setPermissions(permissions)) {
        const QString error = path + QStringLiteral(": ") + file.errorString();
        file.close();
        QFile::remove(path);
        return error;
    }
    return std::nullopt;
}

std::optional<QString> FileSteps::copyNew(const QString& source, const QString& path,
                                          QFileDevice::Permissions permissions) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return source + QStringLiteral(": ") + in.errorString();
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return path + QStringLiteral(": ") + out.errorString();
    const auto fail = [&](const QFile& which) {
        const QString error = which.fileName() + QStringLiteral(": ") + which.errorString();
        out.close();
        QFile::remove(path);
        return error;
    };
    QByteArray chunk;
    while (!(chunk = in.read(1 << 20)).isEmpty()) {
        if (out.write(chunk) != chunk.size()) return fail(out);
    }
    if (in.error() != QFileDevice::NoError) return fail(in);
    if (!out.flush() || !out.setPermissions(permissions)) return fail(out);
    return std::nullopt;
}

std::optional<QString> FileSteps::rename(const QString& from, const QString& to, bool replace) {
    const QByteArray a = QFile::encodeName(from);
    const QByteArray b = QFile::encodeName(to);
    const int result = replace ? std::rename(a.constData(), b.constData())
                               : ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE);
    if (result == 0) return std::nullopt;
    return from + QStringLiteral(" → ") + to + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

bool FileSteps::remove(const QString& path) { return QFile::remove(path); }

std::optional<QString> placeFiles(const std::vector<Placement>& files, FileSteps& steps) {
    std::vector<Item> items;
    items.reserve(files.size());
    for (const Placement& file : files) {
        Item item{&file, sibling(file.target, "new"), {}};
        std::optional<QString> error = steps.makeFolder(QFileInfo(file.target).absolutePath());
        if (!error) {
            if (const auto* source = std::get_if<QString>(&file.content))
                error = steps.copyNew(*source, item.temporary, file.permissions);
            else error = steps.writeNew(item.temporary, std::get<QByteArray>(file.content), file.permissions);
        }
        if (error) {
            undo(items, steps);
            return error;
        }
        items.push_back(item);
    }
    for (Item& item : items) {
        const QString& target = item.file->target;
        std::optional<QString> error;
        if (exists(target)) {
            const QString aside = sibling(target, "old");
            error = steps.rename(target, aside, false);
            if (!error) item.aside = aside;
        }
        if (!error) error = steps.rename(item.temporary, target, true);
        if (error) {
            undo(items, steps);
            return error;
        }
        item.placed = true;
    }
    for (const Item& item : items) {
        if (!item.aside.isEmpty()) steps.remove(item.aside);
    }
    return std::nullopt;
}

} // namespace zuvo::app
