#include "Update/install_script.h"

#include <QStringList>

#include "Update/shell_quote.h"

namespace zuvo::app {

InstallScript::InstallScript(InstallScriptTools tools, QString root)
    : tools_(std::move(tools)), root_(std::move(root)) {}

QString InstallScript::appPath() const { return root_ + QStringLiteral("/Applications/ZUVO.app"); }

QString InstallScript::text(const InstallScriptValues& v) const {
    const auto q = shellQuote;
    const QString uid = q(QString::number(v.userId));
    const QString startApp = q(tools_.launchctl) + QStringLiteral(" asuser ") + uid + QLatin1Char(' ') +
                             q(tools_.open) + QStringLiteral(" \"$APP\"");
    const QString giveBack =
        q(tools_.chown) + QStringLiteral(" -R ") + uid + QStringLiteral(" \"$(dirname \"$BACKUP\")\" 2>/dev/null");
    const QStringList lines{
        QStringLiteral("#!/bin/bash"),
        // The log is always a new file, never reached through a link.
        QStringLiteral("LOG=") + q(v.logPath),
        QStringLiteral("if [ -e \"$LOG\" ] || [ -L \"$LOG\" ]; then exit 1; fi"),
        QStringLiteral("set -o noclobber"),
        QStringLiteral("exec > \"$LOG\" 2>&1 || exit 1"),
        QStringLiteral("set +o noclobber"),
        QStringLiteral("APP=") + q(appPath()),
        QStringLiteral("BACKUP=") + q(v.backupPath),
        QStringLiteral("STAGE=") + q(root_ + QStringLiteral("/private/tmp/") + v.stageName),
        QStringLiteral("sleep 2"),
        // The package is installed from a copy that only the administrator
        // can change, once that copy matched the verified checksum.
        QStringLiteral("mkdir -m 700 \"$STAGE\" || exit 1"),
        q(tools_.ditto) + QLatin1Char(' ') + q(v.packagePath) + QStringLiteral(" \"$STAGE/ZUVO.pkg\""),
        QStringLiteral("sum=$(") + q(tools_.shasum) + QStringLiteral(" -a 256 \"$STAGE/ZUVO.pkg\" 2>/dev/null)"),
        QStringLiteral("if [ \"${sum%% *}\" != ") + q(v.sha256) + QStringLiteral(" ]; then"),
        QStringLiteral("    echo \"Copia pachetului nu corespunde sumei de control; nu instalez.\""),
        QStringLiteral("    rm -rf \"$STAGE\""),
        QStringLiteral("    exit %1").arg(kCopyDiffers),
        QStringLiteral("fi"),
        QStringLiteral("echo \"Copie de siguranta: $BACKUP\""),
        QStringLiteral("mkdir -p \"$(dirname \"$BACKUP\")\""),
        QStringLiteral("if [ -d \"$APP\" ]; then rm -rf \"$BACKUP\"; ") + q(tools_.ditto) +
            QStringLiteral(" \"$APP\" \"$BACKUP\"; fi"),
        QStringLiteral("echo \"Instalez actualizarea...\""),
        q(tools_.installer) + QStringLiteral(" -pkg \"$STAGE/ZUVO.pkg\" -target /"),
        QStringLiteral("status=$?"),
        QStringLiteral("rm -rf \"$STAGE\""),
        QStringLiteral("installed=$(") + q(tools_.plistBuddy) +
            QStringLiteral(" -c \"Print :CFBundleShortVersionString\" \"$APP/Contents/Info.plist\" 2>/dev/null)"),
        QStringLiteral("if [ $status -ne 0 ] || [ \"$installed\" != ") + q(v.version) + QStringLiteral(" ]; then"),
        QStringLiteral(
            "    echo \"Instalare esuata (cod $status, versiune $installed); revin la copia de siguranta.\""),
        QStringLiteral("    if [ -d \"$BACKUP\" ]; then rm -rf \"$APP\"; ") + q(tools_.ditto) +
            QStringLiteral(" \"$BACKUP\" \"$APP\"; fi"),
        QStringLiteral("    ") + giveBack,
        QStringLiteral("    [ $status -eq 0 ] && status=%1").arg(kVersionDiffers),
        QStringLiteral("    echo \"Pornesc aplicatia restaurata...\""),
        QStringLiteral("    ") + startApp,
        QStringLiteral("    exit $status"),
        QStringLiteral("fi"),
        giveBack,
        // The folder goes first: a started application that still finds it
        // reports an update that was not installed.
        QStringLiteral("rm -rf ") + q(v.tempDir),
        QStringLiteral("echo \"Pornesc aplicatia actualizata...\""),
        startApp,
    };
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace zuvo::app
