#include "Update/system_tools.h"

#include <QProcess>

namespace zuvo::app {

ToolRun runTool(const QString& path, const QStringList& args) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(path, args, QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) throw ToolStartError(path + QStringLiteral(": ") + process.errorString());
    QByteArray output;
    while (process.waitForReadyRead(-1)) output += process.readAll();
    process.waitForFinished(-1);
    output += process.readAll();
    const int status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return {status, QString::fromUtf8(output)};
}

ToolRun SystemPkgutil::checkSignature(const QString& pkg) {
    return runTool(QString::fromLatin1(kPkgutilPath), {QStringLiteral("--check-signature"), pkg});
}

ToolRun SystemPkgutil::expandFull(const QString& pkg, const QString& dir) {
    return runTool(QString::fromLatin1(kPkgutilPath), {QStringLiteral("--expand-full"), pkg, dir});
}

ToolRun SystemCodesign::verify(const QString& requirement, const QString& app) {
    return runTool(QString::fromLatin1(kCodesignPath),
                   {QStringLiteral("--verify"), QStringLiteral("--strict"), QStringLiteral("--deep"),
                    QStringLiteral("-R=") + requirement, app});
}

void SystemOsascript::start(const QString& command) {
    QProcess process;
    process.setProgram(QString::fromLatin1(kOsascriptPath));
    process.setArguments({QStringLiteral("-e"), command});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!process.startDetached())
        throw ToolStartError(QString::fromLatin1(kOsascriptPath) + QStringLiteral(": ") + process.errorString());
}

} // namespace zuvo::app
