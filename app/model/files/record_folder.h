#pragma once
// A folder of small records that the application keeps in its support
// folder (the export journal, the temporaries it made in the editor's
// folders). Only regular files of the records' own names directly in a
// real folder are records; anything else there (other files, links, a link
// in the folder's place) is left alone, since the support folder may be one
// the editor chose.

#include <QString>
#include <QStringList>

#include "shell/core/file_ops.h"

namespace zuvo::app {

struct RecordFolder {
    QString dir;
    // A record's file name: the prefix, as many random hexadecimal digits
    // and the suffix.
    QString prefix;
    int digits = 0;
    QString suffix;

    // Whether `name` is a record's file name, and whether it is the
    // temporary of a record whose writing was cut off (the atomic
    // writer's, hiddenTempTarget).
    bool named(QStringView name) const;
    bool cutOff(const QString& name) const;
    // The file name of the record whose random digits are `digits`.
    QString fileName(const QString& digits) const;

    // The records' paths, sorted; none when `dir` is not a real folder.
    QStringList records() const;
    // Writes a record atomically, flushed as far as the system's hands;
    // makes `dir` when missing and refuses one that is not a real folder.
    FileStatus write(FileOps& ops, const QString& file, const QByteArray& bytes) const;
    // Removes the temporaries of records whose writing was cut off (the
    // atomic writer's, hiddenTempTarget; regular files only).
    void removeCutOff(FileOps& ops) const;
};

} // namespace zuvo::app
