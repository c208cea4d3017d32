/*
 * Asks the kernel which file this process executes, accepts that path only while it still leads to
 * the same file, and finds the engine from the folder of a given program.
 */
#include "Update/running_program.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace zuvo::app {

std::optional<QString> runningProgramFile() {
    constexpr char kSelf[] = "/proc/self/exe";
    const QString path = QFile::symLinkTarget(QString::fromLatin1(kSelf));
    if (path.isEmpty()) return std::nullopt;
    struct stat self {
    }, named{};
    if (::stat(kSelf, &self) != 0 || ::stat(QFile::encodeName(path).constData(), &named) != 0) return std::nullopt;
    // Device and inode together identify a file, so a new program renamed over the old path fails
    // here.
    if (self.st_dev != named.st_dev || self.st_ino != named.st_ino) return std::nullopt;
    return path;
}

std::optional<QString> installedEngineFile(const QString& program) {
    const QFileInfo engine(QFileInfo(program).absoluteDir().filePath(QStringLiteral("zuvo-cli")));
    if (!engine.isFile()) return std::nullopt;
    return engine.absoluteFilePath();
}

} // namespace zuvo::app
