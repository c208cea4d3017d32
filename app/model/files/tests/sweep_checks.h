// What the tests of the start's sweep share: its log, and a start's
// settling as the owner.
#pragma once

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include "model/files/start_settle.h"
#include "model/files/temp_record_format.h"
#include "shell/core/file_lock.h"
#include "shell/core/log.h"
#include "shell/core/settings.h"
#include "shell/core/tests/test_files.h"

namespace zuvo::app::test {

using State = FileLock::State;

inline QString sweepLogText() { return QString::fromUtf8(readAll(Log::url())); }

// Whether one line of `log` tells `what` of `item`.
inline bool saidOnOneLine(const QString& log, const QString& what, const QString& item) {
    for (const QString& line : log.split('\n'))
        if (line.contains(what) && line.contains(item)) return true;
    return false;
}

// A start's settling as the owner holding `owner` (or not).
inline void settle(const FileLock& owner, const QString& support, const QString& work) {
    const Settings settings(support + "/config/ZUVO.json");
    (void)settleAtStart(owner, support, work, settings);
}

// The record file of the `i`th temporary that killedSaves() makes.
inline QString killedSaveRecord(const QString& records, int i) {
    return records + QStringLiteral("/temp-%1.json").arg(i, 16, 16, QChar('0'));
}

// `count` temporaries that killed saves left over `folders` folders below
// `root`, each recorded by its identity in the records' folder `records` as
// the application records it: their paths, in order.
inline QStringList killedSaves(const QString& records, const QString& root, int count, int folders) {
    QDir().mkpath(records);
    QStringList real;
    for (int f = 0; f < folders; ++f) {
        const QString folder = root + QStringLiteral("/film %1").arg(f);
        QDir().mkpath(folder);
        real << QFileInfo(folder).canonicalFilePath();
    }
    QStringList made;
    for (int i = 0; i < count; ++i) {
        TempRecord record{real[i % folders], QStringLiteral(".cut.zuvo.zuvo-tmp-%1").arg(i, 6, 16, QChar('0'))};
        writeFile(record.path(), "t");
        record.identity = identityOf(record.path());
        writeFile(killedSaveRecord(records, i), record.encode());
        made << record.path();
    }
    return made;
}

} // namespace zuvo::app::test
