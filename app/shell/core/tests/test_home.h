// The folders a test program keeps for itself: settings, state, cache and
// log in a temporary folder, so that no test touches the user's own.
#pragma once

#include <QFile>
#include <QTemporaryDir>

namespace zuvo::app::test {

inline void useTestHome(const QTemporaryDir& home) {
    if (!home.isValid()) return;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_STATE_HOME", QFile::encodeName(home.filePath(QStringLiteral("state"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral("cache"))));
    if (qEnvironmentVariableIsEmpty("ZUVO_LOG_FILE"))
        qputenv("ZUVO_LOG_FILE", QFile::encodeName(home.filePath(QStringLiteral("ZUVO.log"))));
}

} // namespace zuvo::app::test
