// The files of an install: the programs side by side in one folder, their
// documents in "share/ZUVO", the desktop entry, its icon and the file types
// in "share".
#pragma once

#include <QFileDevice>
#include <QString>
#include <QStringList>

namespace zuvo::app {

// The folders of an install: the programs, their documents and the shared
// data folder that holds the desktop entry, its icon and the file types.
struct InstallTree {
    QString binDir;
    QString docsDir;
    QString shareDir;
    QString programName = QStringLiteral("ZUVO"); // the program's own file in binDir

    QString program() const { return binDir + QLatin1Char('/') + programName; }
    QString engine() const { return binDir + QStringLiteral("/zuvo-cli"); }
    QString desktopEntry() const { return shareDir + QStringLiteral("/applications/zuvo.desktop"); }
    QString mimePackage() const { return shareDir + QStringLiteral("/mime/packages/zuvo.xml"); }
    QString icon() const { return shareDir + QStringLiteral("/icons/hicolor/scalable/apps/zuvo.svg"); }

    static constexpr QFileDevice::Permissions kProgramMode =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
        QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    static constexpr QFileDevice::Permissions kDocumentMode =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;

    // The documents below docsDir, in a fixed order.
    static const QStringList& documents();

    // The user's own install under <home>/.local.
    static InstallTree ofHome(const QString& home);
    // The tree a program runs from: the program itself (whatever its name),
    // its folder, "../share/ZUVO" and "../share".
    static InstallTree ofProgram(const QString& program);
};

} // namespace zuvo::app
