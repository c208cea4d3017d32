/*
 * Finds, writes and cleans up the record files of one folder, telling them from anything else
 * there by name pattern and file type.
 */
#include "model/files/record_folder.h"

#include <QDir>

#include <functional>

#include "shell/core/atomic_file.h"
#include "shell/core/hex_digits.h"

namespace zuvo::app {

namespace {

// The regular files of a real folder `dir` whose names `named` takes.
QStringList filesNamed(const QString& dir, const std::function<bool(const QString& name)>& named) {
    QStringList files;
    if (!isRealDir(dir)) return files;
    // Hidden is needed for the cut-off temporaries, whose names start with a dot. QDir::Files also
    // lists links to files, which the identity check drops.
    for (const QString& n : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        if (named(n) && isFile(identityOf(dir + "/" + n))) files << dir + "/" + n;
    return files;
}

} // namespace

bool RecordFolder::named(QStringView name) const { return isHexName(name, prefix, digits, suffix); }

bool RecordFolder::cutOff(const QString& name) const {
    const auto target = hiddenTempTarget(name);
    // The name the temporary stands for must be a record's, so temporaries of other files stay.
    return target && named(*target);
}

QString RecordFolder::fileName(const QString& digits) const { return prefix + digits + suffix; }

QStringList RecordFolder::records() const {
    return filesNamed(dir, [&](const QString& n) { return named(n); });
}

FileStatus RecordFolder::write(FileOps& ops, const QString& file, const QByteArray& bytes) const {
    if (!ops.exists(dir))
        if (FileStatus made = makePath(dir); !made.ok()) return made;
    // Checked even when something exists at the path, since that may be a file or a link.
    if (!isRealDir(dir)) return FileError{"scriere " + dir + ": nu este un folder (o legătură sau un fișier)"};
    return writeFileAtomically(ops, dir + "/" + file, bytes, Flush::system);
}

void RecordFolder::removeCutOff(FileOps& ops) const {
    // A failed removal is ignored; the temporary stays for a later call to find.
    for (const QString& file : filesNamed(dir, [&](const QString& n) { return cutOff(n); })) (void)ops.removeFile(file);
}

} // namespace zuvo::app
