#include "model/files/record_folder.h"

#include <QDir>
#include <QRegularExpression>

#include "model/files/atomic_file.h"

namespace zuvo::app {

namespace {

bool isRegularFile(const QString& path) {
    const auto id = identityOf(path);
    return id && id->kind == FileIdentity::Kind::file;
}

// The regular files of a real folder `dir` whose whole names `pattern` takes.
QStringList filesNamed(const QString& dir, const QString& pattern) {
    QStringList files;
    if (!isRealDir(dir)) return files;
    const QRegularExpression matches(QRegularExpression::anchoredPattern(pattern));
    for (const QString& n : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        if (matches.match(n).hasMatch() && isRegularFile(dir + "/" + n)) files << dir + "/" + n;
    return files;
}

} // namespace

QStringList RecordFolder::records() const { return filesNamed(dir, name); }

FileStatus RecordFolder::write(FileOps& ops, const QString& file, const QByteArray& bytes) const {
    if (!ops.exists(dir) && !QDir().mkpath(dir)) return FileError{"creare " + dir + ": folderul nu poate fi făcut"};
    if (!isRealDir(dir)) return FileError{"scriere " + dir + ": nu este un folder (o legătură sau un fișier)"};
    return writeFileAtomically(ops, dir + "/" + file, bytes, Flush::system);
}

void RecordFolder::removeCutOff(FileOps& ops) const {
    for (const QString& file : filesNamed(dir, "\\.(?:" + name + ")\\.zuvo-tmp-[0-9a-f]{6}")) (void)ops.removeAll(file);
}

} // namespace zuvo::app
