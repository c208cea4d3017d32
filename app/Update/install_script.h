// The bash script that installs a verified update package after the
// application has quit. It runs as the administrator: it keeps a rollback
// copy of the installed application, copies the package into a folder of
// its own and checks that copy's SHA-256, installs the copy, checks the
// installed version, puts the rollback copy back when anything failed, and
// starts the application (the new or the restored version) as the user.
//
// Exit status: 0 after a success, the installer's own status when it
// failed, 70 when the installed version is not the offered one, 65 when the
// package copy does not match the verified checksum, 1 when the log or the
// copy folder cannot be made.
#pragma once

#include <QString>

namespace zuvo::app {

struct InstallScriptTools {
    QString installer = QStringLiteral("/usr/sbin/installer");
    QString plistBuddy = QStringLiteral("/usr/libexec/PlistBuddy");
    QString ditto = QStringLiteral("/usr/bin/ditto");
    QString launchctl = QStringLiteral("/bin/launchctl");
    QString open = QStringLiteral("/usr/bin/open");
    QString chown = QStringLiteral("/usr/sbin/chown");
    QString shasum = QStringLiteral("/usr/bin/shasum");
};

struct InstallScriptValues {
    QString logPath;
    QString backupPath; // the rollback copy of the installed version
    QString packagePath;
    QString sha256;    // the verified checksum
    QString version;   // the offered version
    QString tempDir;   // removed after a success
    QString stageName; // the package copy's folder, under <root>/private/tmp
    unsigned userId = 0;
};

class InstallScript {
public:
    // `root` prefixes the installed application and the copy's folder;
    // only tests change it or the tools.
    explicit InstallScript(InstallScriptTools tools = {}, QString root = {});

    QString appPath() const; // <root>/Applications/ZUVO.app
    QString text(const InstallScriptValues& values) const;

    static constexpr int kVersionDiffers = 70;
    static constexpr int kCopyDiffers = 65;

private:
    InstallScriptTools tools_;
    QString root_;
};

} // namespace zuvo::app
