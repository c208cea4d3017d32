// The settings store's file: one JSON object of flat values (Boolean,
// integer, number, text), read whole through the guarded reader and
// replaced in one rename.
//
// A value that cannot be read (a text that is not UTF-8, a number beyond a
// double's range, lists or objects nested deeper than kMaxNesting) costs
// only its own entry; before such a file is first replaced it is kept
// aside, so that nothing in it is lost.
//
// Writers take a lock on "<file>.lock" that the kernel drops when its
// process ends, however it ends (file_lock.h); a writer never waits on it
// for more than a moment. The lock files an older store (QLockFile) left behind
// when it was killed, "<file>.lock" and its ".rmlock" chain, are cleared by
// sweepLeftovers().
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "base/result.h"
#include "shell/core/file_ops.h"
#include "shell/core/regular_file.h"

namespace zuvo::app::settings_file {

// Far above any store the application writes.
inline constexpr qint64 kMaxFileBytes = 4 << 20;
// The deepest a value's lists and objects may lie within one another: the
// application writes flat values, and the entries it keeps for a later
// version are written back through calls that go one level down per level.
inline constexpr int kMaxNesting = 64;

struct Contents {
    bool exists = false;
    QVariantMap values;
    // The entries of kinds the store does not keep (lists, objects, null),
    // as their JSON text: written back as they are.
    QMap<QString, QByteArray> others;
    // Why the file cannot hold the store at all (something other than a
    // regular file of a sensible size stands in its place); empty otherwise.
    QString refusal;
    // What could not be read: "<key> (<reason>)" for each value skipped, or
    // the reason the file as a whole could not be read. Empty when all of
    // it was read.
    QStringList unread;
};

// The file at `path`; links are followed. A missing file reads as empty.
Contents read(const QString& path);

// The values and the other entries (Contents::others) as the file's text;
// a value takes the place of another entry under its key.
QByteArray encode(const QVariantMap& values, const QMap<QString, QByteArray>& others = {});

// A copy of the file at `path` kept beside it, as
// "ZUVO-unreadable-<modification time>.json" (" 2", " 3"… when taken), or
// the copy of the same content already there.
struct KeptAside {
    QString path;
    bool made = false; // false: an earlier copy holds the same bytes
};
Result<KeptAside, FileError> keepAside(const QString& path, FileOps& ops = FileOps::system());

// Replaces the file at `path` (the file a link there points to) with
// `bytes`, atomically (atomic_file.h), keeping its permissions.
Result<void, FileError> replace(const QString& path, const QByteArray& bytes, FileOps& ops = FileOps::system());

// The writers' lock (file_lock.h): a writer holds it from its temporary
// file's making to its rename.
QString lockPath(const QString& path);

// Removes what killed writers left beside the file at `path`: its lock file
// and ".rmlock" chain when no live process holds them (never a link or a
// folder), and unfinished temporary files while the writers' lock is held.
// The names it removed.
QStringList sweepLeftovers(const QString& path);

} // namespace zuvo::app::settings_file
