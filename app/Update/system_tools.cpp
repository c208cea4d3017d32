/*
 * Runs external programs through QProcess with an argument list and an empty standard input: one
 * path waits without a time limit and collects both outputs, the other detaches and reports
 * whether the start worked.
 */
#include "Update/system_tools.h"

#include <QProcess>

namespace zuvo::app {

ToolResult runTool(const QString& path, const QStringList& args) {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(path, args, QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) return ToolStartError{path + QStringLiteral(": ") + process.errorString()};
    // QProcess reads both pipes as they fill, so neither can block the tool.
    process.waitForFinished(-1);
    // A crashed tool has no meaningful exit code, so it is reported as -1, which keeps it apart
    // from a normal exit with 0.
    const int status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return ToolRun{status, QString::fromUtf8(process.readAllStandardOutput()),
                   QString::fromUtf8(process.readAllStandardError())};
}

ToolResult SystemGpgv::verify(const QString& keyring, const QString& signature, const QString& data) {
    // Descriptor 1 puts the status lines into ToolRun::output. The -- keeps a signature path that
    // begins with a dash from being read as an option.
    return runTool(QString::fromLatin1(kGpgvPath),
                   {QStringLiteral("--status-fd"), QStringLiteral("1"), QStringLiteral("--keyring"), keyring,
                    QStringLiteral("--"), signature, data});
}

ToolStart SystemBash::startDetached(const QString& script) {
    QProcess process;
    process.setProgram(QString::fromLatin1(kBashPath));
    process.setArguments({script});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!process.startDetached())
        return ToolStartError{QString::fromLatin1(kBashPath) + QStringLiteral(": ") + process.errorString()};
    return {};
}

} // namespace zuvo::app
