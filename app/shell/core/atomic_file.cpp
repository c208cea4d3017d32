/*
 * Replaces files by way of a hidden temporary beside the target, which is filled first and then
 * put in the target's place through FileOps. An optional witness is told the temporary's name
 * before it is made and again once it is gone. The naming scheme can be read backwards, so a
 * leftover temporary can be traced to the file it was meant for.
 */
#include "shell/core/atomic_file.h"

#include <QRandomGenerator>

#include "shell/core/hex_digits.h"

namespace zuvo::app {

namespace {

const QString kTempInfix = QStringLiteral(".zuvo-tmp-");

} // namespace

QString hiddenTempPath(const QString& target, int randomChars) {
    QString tag;
    // Each 32-bit draw gives eight hex digits, padded with zeros so that small numbers do not
    // shorten the tag.
    while (tag.size() < randomChars)
        tag += QString::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, '0');
    return parentDir(target) + "/." + fileName(target) + kTempInfix + tag.left(randomChars);
}

std::optional<QString> hiddenTempTarget(const QString& entry) {
    // Counted from the end, so a target whose own name contains the infix is still read correctly.
    // The minimum of 2 leaves room for the leading dot and one character of name.
    const qsizetype infix = entry.size() - kTempRandomChars - kTempInfix.size();
    if (infix < 2 || !entry.startsWith(QLatin1Char('.')) ||
        QStringView(entry).mid(infix, kTempInfix.size()) != kTempInfix ||
        !isHexDigits(QStringView(entry).mid(infix + kTempInfix.size()), kTempRandomChars))
        return std::nullopt;
    return entry.mid(1, infix - 1);
}

FileStatus placeAtomically(FileOps& ops, const QString& target,
                           const std::function<FileStatus(const QString& tempPath)>& fill, Flush flush,
                           TempWitness* witness) {
    QString temp = hiddenTempPath(target);
    for (int tries = 0; ops.exists(temp) && tries < 16; ++tries) temp = hiddenTempPath(target);
    if (witness) {
        // A refusal stops here, before anything is created, and `gone` is not called.
        if (FileStatus told = witness->willMake(temp); !told.ok()) return told;
    }
    // Every exit after the witness has agreed must pass through here, success included, since the
    // temporary's name no longer exists after the replacement.
    const auto done = [&](FileStatus status) {
        if (witness) witness->gone(temp);
        return status;
    };
    if (FileStatus filled = fill(temp); !filled.ok()) return done(std::move(filled)); // `fill` leaves no partial file
    // The target is touched only once the temporary is complete. If this fails, the temporary is
    // removed and the caller gets this error, not the result of the removal.
    if (FileStatus replaced = ops.replace(temp, target); !replaced.ok()) {
        (void)ops.removeAll(temp);
        return done(std::move(replaced));
    }
    if (flush == Flush::disk) (void)ops.syncDir(parentDir(target)); // the rename is done; a lost flush is no failure
    return done({});
}

FileStatus writeFileAtomically(FileOps& ops, const QString& path, const QByteArray& bytes, Flush flush,
                               TempWitness* witness) {
    const auto fill = [&](const QString& temp) {
        if (!witness) return ops.writeNew(temp, bytes, flush);
        return ops.writeNewKnown(temp, bytes, flush,
                                 [&](const FileIdentity& made) { return witness->made(temp, made); });
    };
    return placeAtomically(ops, path, fill, flush, witness);
}

// Copying beside `dst` first lets `src` lie on another file system, where a rename could not
// reach.
FileStatus safeReplace(FileOps& ops, const QString& dst, const QString& src) {
    return placeAtomically(ops, dst, [&](const QString& temp) { return ops.copyFile(src, temp); });
}

} // namespace zuvo::app
