/*
 * Names the socket of a support folder's owner and decides which sockets and folders are
 * acceptable for it. The constructor hashes the folder into up to three file names, which the
 * later lookups compare against. A search runs from reachable through pathsOf for the recorded
 * paths, then trusted for each candidate, which ends in unfit for the folder that holds it.
 */
#include "shell/socket_places.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/core/log.h"
#include "shell/core/text_format.h"

namespace zuvo::app {

namespace {

QString ownFolderName() { return QStringLiteral("ZUVO-") + QString::number(::geteuid()); }

QString socketNameAfter(const QString& folder) {
    // Sixteen digits keep 64 bits of the hash and make the name 26 bytes long, however long the
    // folder's path is.
    const QByteArray id = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("ZUVO-") + QString::fromLatin1(id) + QStringLiteral(".sock");
}

} // namespace

QString SocketPlaceError::text(Lang lang) const {
    QStringList parts;
    for (const Refusal& r : refusals) {
        QString why;
        switch (r.why) {
        case Why::tooLong:
            why = L(K::startSocketTooLong, lang);
            break;
        case Why::notPrivate:
            why = L(K::startSocketNotPrivate, lang);
            break;
        case Why::cannotMake:
            why = L(K::startSocketCannotMake, lang);
            break;
        case Why::inTheWay:
            why = L(K::startSocketInTheWay, lang);
            break;
        case Why::othersAnswer:
            why = L(K::startSocketAnswered, lang);
            break;
        case Why::cannotListen:
            why = fillPrintf(L(K::startSocketCannotListen, lang), {r.detail});
            break;
        }
        // A folder from the environment may be of any length.
        parts << Log::shortName(r.folder) + QStringLiteral(" (") + Log::shortName(why) + QLatin1Char(')');
    }
    return parts.join(QStringLiteral("; "));
}

SocketPlaces::SocketPlaces(const QString& supportDir, QStringList folders)
    : folders_(std::move(folders)), earlierName_(socketNameAfter(QDir(supportDir).absolutePath())) {
    // A folder not there yet is named as it is spelled.
    const QString real = QFileInfo(supportDir).canonicalFilePath();
    previousName_ = real.isEmpty() ? earlierName_ : socketNameAfter(real);
    struct stat st {};
    name_ = ::stat(QFile::encodeName(supportDir).constData(), &st) != 0 || !S_ISDIR(st.st_mode)
                ? previousName_
                : socketNameAfter(QStringLiteral("%1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino)));
    // While the support folder is missing all three names are equal and the list holds one. The
    // order kept here is the order reachable tries.
    for (const QString* n : {&name_, &previousName_, &earlierName_})
        if (!names_.contains(*n)) names_ << *n;
}

QStringList SocketPlaces::defaultFolders(const QString& supportDir) {
    QStringList folders;
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) folders << QDir::cleanPath(runtime);
    // Empty where $TMPDIR names no folder.
    const QString temporary = QDir::tempPath();
    if (!temporary.isEmpty()) folders << QDir::cleanPath(temporary) + QLatin1Char('/') + ownFolderName();
    // Another user may make "/tmp/ZUVO-<uid>" first; never the support folder.
    for (const QString& folder : {QStringLiteral("/tmp/") + ownFolderName(), QDir(supportDir).absolutePath()})
        if (!folders.contains(folder)) folders << folder;
    return folders;
}

std::optional<SocketPlaceError::Why> SocketPlaces::unfit(const QString& folder, bool make) const {
    using Why = SocketPlaceError::Why;
    // The name takes 26 bytes and the slash one, so a folder of 80 encoded bytes just fits and one
    // of 81 is refused.
    if (QFile::encodeName(pathIn(folder)).size() > kMaxSocketPathBytes) return Why::tooLong;
    const QByteArray name = QFile::encodeName(folder);
    const bool own = QFileInfo(folder).fileName() == ownFolderName();
    // EEXIST is no failure: whatever already has the name goes through the checks below. Only one
    // level is made, so a missing parent gives cannotMake.
    if (own && make && ::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) return Why::cannotMake;
    struct stat st {};
    // For the own folder lstat looks at the entry itself, so a link under that name fails the
    // directory test. Other folders may be links.
    if ((own ? ::lstat(name.constData(), &st) : ::stat(name.constData(), &st)) != 0)
        return own ? Why::cannotMake : Why::notPrivate;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return Why::notPrivate;
    // Only write access for group or others counts, so 0755 passes. An own folder with 0775 is
    // narrowed to 0700 with make, and refused without it.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !(own && make && ::chmod(name.constData(), 0700) == 0))
        return Why::notPrivate;
    return std::nullopt;
}

std::optional<QString> SocketPlaces::trusted(const QString& path) const {
    if (!QDir::isAbsolutePath(path)) return std::nullopt;
    // Links are resolved first, so the name, type, owner and folder tested below are those of the
    // real socket.
    const QString real = QFileInfo(path).canonicalFilePath();
    if (real.isEmpty() || !names_.contains(QFileInfo(real).fileName())) return std::nullopt;
    struct stat st {};
    if (::lstat(QFile::encodeName(real).constData(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid())
        return std::nullopt;
    // A lookup must not create or change folders, hence false. unfit measures the path with name_,
    // which holds for the older names too, as all are equally long.
    if (unfit(QFileInfo(real).absolutePath(), false)) return std::nullopt;
    return real;
}

QStringList SocketPlaces::reachable(const QByteArray& record) const {
    QStringList paths;
    QStringList candidates = pathsOf(record);
    for (const QString& name : names_)
        for (const QString& folder : folders_) candidates << folder + QLatin1Char('/') + name;
    for (const QString& candidate : candidates) {
        const auto path = trusted(candidate);
        if (path && !paths.contains(*path)) paths << *path;
    }
    return paths;
}

QByteArray SocketPlaces::recordOf(const QStringList& socketPaths) {
    QByteArray record;
    for (const QString& path : socketPaths) record += QFile::encodeName(path) + '\n';
    return record;
}

QStringList SocketPlaces::pathsOf(const QByteArray& record) {
    QStringList paths;
    // Text after the last newline is dropped: "/a\n/b" gives only "/a".
    for (qsizetype from = 0, end; (end = record.indexOf('\n', from)) >= 0; from = end + 1)
        paths << QFile::decodeName(record.mid(from, end - from));
    return paths;
}

} // namespace zuvo::app
