/*
 * Puts new content under a target's name by way of a temporary sibling. Both writers only supply a
 * callback that produces the temporary; placeAtomically fixes the order: choose a name, record it
 * if asked, fill, rename, flush the folder. Errors up to the rename are returned.
 */
#include "model/files/atomic_file.h"

#include <optional>

#include <QRandomGenerator>

#include "model/files/temp_records.h"

namespace zuvo::app {

QString hiddenTempPath(const QString& target, int randomChars) {
    QString tag;
    // Each pass adds eight zero-padded digits, so a request for 6 takes one pass and is cut below.
    while (tag.size() < randomChars)
        tag += QString::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, '0');
    return parentDir(target) + "/." + fileName(target) + ".zuvo-tmp-" + tag.left(randomChars);
}

FileStatus placeAtomically(FileOps& ops, const QString& target,
                           const std::function<FileStatus(const QString& tempPath)>& fill, Flush flush,
                           TempRecords* records) {
    QString temp = hiddenTempPath(target, 6);
    // Bounded: after 16 redraws the last name goes to `fill` even if taken.
    for (int tries = 0; ops.exists(temp) && tries < 16; ++tries) temp = hiddenTempPath(target, 6);
    // Gone after the temporary is: renamed onto the target or removed.
    std::optional<TempRecords::Record> recorded;
    if (records) {
        auto made = records->record(temp);
        if (!made) return std::move(made).error();
        recorded.emplace(std::move(made).value());
    }
    if (FileStatus done = fill(temp); !done.ok()) return done; // `fill` leaves no partial file
    if (FileStatus done = ops.replace(temp, target); !done.ok()) {
        (void)ops.removeAll(temp);
        return done;
    }
    if (flush == Flush::disk) (void)ops.syncDir(parentDir(target)); // the rename is done; a lost flush is no failure
    return {};
}

FileStatus writeFileAtomically(FileOps& ops, const QString& path, const QByteArray& bytes, Flush flush,
                               TempRecords* records) {
    // `flush` is used twice: for the file's bytes, then for the folder holding the rename.
    return placeAtomically(
        ops, path, [&](const QString& temp) { return ops.writeNew(temp, bytes, flush); }, flush, records);
}

FileStatus safeReplace(FileOps& ops, const QString& dst, const QString& src) {
    // The defaults apply here: the folder is flushed and no record is kept.
    return placeAtomically(ops, dst, [&](const QString& temp) { return ops.copyFile(src, temp); });
}

} // namespace zuvo::app
