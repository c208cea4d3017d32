/*
 * Works out the folders of an install by text work on a home folder or a program path, without
 * checking that they exist.
 */
#include "Update/install_tree.h"

#include <QDir>
#include <QFileInfo>

namespace zuvo::app {

const QStringList& InstallTree::documents() {
    static const QStringList names{
        QStringLiteral("version"),
        QStringLiteral("THIRD_PARTY_NOTICES.txt"),
        QStringLiteral("update-keyring.gpg"),
        QStringLiteral("Manual/ZUVO_Manual_RO.pdf"),
        QStringLiteral("Manual/ZUVO_Manual_EN.pdf"),
        QStringLiteral("Manual/ZUVO_Manual_ES.pdf"),
    };
    return names;
}

InstallTree InstallTree::ofHome(const QString& home) {
    const QString local = home + QStringLiteral("/.local");
    return {local + QStringLiteral("/bin"), local + QStringLiteral("/share/ZUVO"), local + QStringLiteral("/share")};
}

// For "/opt/z/bin/ZUVO-2" this gives "/opt/z/bin", "/opt/z/share/ZUVO", "/opt/z/share" and
// "ZUVO-2"; cleanPath() folds the ".." away in the text alone.
InstallTree InstallTree::ofProgram(const QString& program) {
    const QFileInfo info(program);
    const QString bin = info.absolutePath();
    return {bin, QDir::cleanPath(bin + QStringLiteral("/../share/ZUVO")),
            QDir::cleanPath(bin + QStringLiteral("/../share")), info.fileName()};
}

} // namespace zuvo::app
