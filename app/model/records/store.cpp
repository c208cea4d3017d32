/*
 * Picks the support folder from the environment or the user's data location and creates it before
 * returning its path.
 */
#include "model/records/store.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace zuvo::app {

QString Store::supportDir() {
    const QByteArray env = qgetenv("ZUVO_SUPPORT_DIR");
    // A relative value is resolved against the working directory; an empty variable counts as
    // unset.
    const QString dir = !env.isEmpty() ? QDir(QFile::decodeName(env)).absolutePath()
                                       : QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                                             .filePath(QStringLiteral("ZUVO"));
    QDir().mkpath(dir);
    return dir;
}

} // namespace zuvo::app
