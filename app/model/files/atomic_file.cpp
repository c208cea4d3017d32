#include "model/files/atomic_file.h"

#include <QRandomGenerator>

namespace zuvo::app {

QString hiddenTempPath(const QString& target, int randomChars) {
    QString tag;
    while (tag.size() < randomChars)
        tag += QString::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, '0');
    return parentDir(target) + "/." + fileName(target) + ".zuvo-tmp-" + tag.left(randomChars);
}

FileStatus placeAtomically(FileOps& ops, const QString& target,
                           const std::function<FileStatus(const QString& tempPath)>& fill, Flush flush) {
    QString temp = hiddenTempPath(target, 6);
    for (int tries = 0; ops.exists(temp) && tries < 16; ++tries) temp = hiddenTempPath(target, 6);
    if (FileStatus done = fill(temp); !done.ok()) return done; // `fill` leaves no partial file
    if (FileStatus done = ops.replace(temp, target); !done.ok()) {
        (void)ops.removeAll(temp);
        return done;
    }
    if (flush == Flush::disk) (void)ops.syncDir(parentDir(target)); // the rename is done; a lost flush is no failure
    return {};
}

FileStatus writeFileAtomically(FileOps& ops, const QString& path, const QByteArray& bytes, Flush flush) {
    return placeAtomically(
        ops, path, [&](const QString& temp) { return ops.writeNew(temp, bytes, flush); }, flush);
}

FileStatus safeReplace(FileOps& ops, const QString& dst, const QString& src) {
    return placeAtomically(ops, dst, [&](const QString& temp) { return ops.copyFile(src, temp); });
}

} // namespace zuvo::app
