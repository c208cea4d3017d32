/*
 * Redirects the app to a test's temporary folder through environment variables, and writes shell
 * scripts that stand in for the engine. The variables belong to the whole process, so what
 * useAppFolders() sets lasts until clearAppFolders() runs. appLog() reads the log file at the name
 * useAppFolders() gave it.
 */
#include "model/tests/app_folders.h"

#include <QFile>

namespace zuvo::app {

QString testCli() { return qEnvironmentVariable("ZUVO_TEST_CLI"); }

void useAppFolders(const QTemporaryDir& dir, const std::optional<QString>& engine) {
    qputenv("ZUVO_SUPPORT_DIR", QFile::encodeName(dir.filePath("support")));
    qputenv("ZUVO_WORK_DIR", QFile::encodeName(dir.filePath("work")));
    qputenv("ZUVO_LOG_FILE", QFile::encodeName(dir.filePath("ZUVO.log")));
    if (engine) qputenv("ZUVO_ENGINE_PATH", QFile::encodeName(*engine));
    else qunsetenv("ZUVO_ENGINE_PATH");
}

void clearAppFolders() {
    for (const char* name : {"ZUVO_SUPPORT_DIR", "ZUVO_WORK_DIR", "ZUVO_LOG_FILE", "ZUVO_ENGINE_PATH"}) qunsetenv(name);
}

QString failingEngine(const QTemporaryDir& dir, const QString& name, const QByteArray& errorLine) {
    const QString path = dir.filePath(name);
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly)) return {};
    QByteArray text = "#!/bin/sh\n";
    // The quoted 'LINE' keeps the shell from expanding `$`, backquotes or backslashes, so JSON
    // reaches standard error unchanged.
    if (!errorLine.isEmpty()) text += "cat >&2 <<'LINE'\n" + errorLine + "\nLINE\n";
    script.write(text + "exit 2\n");
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

QString readText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString appLog(const QTemporaryDir& dir) { return readText(dir.filePath("ZUVO.log")); }

} // namespace zuvo::app
