#include "shell/app_resources.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "shell/base/log.h"

namespace zuvo::app {

namespace {

std::optional<QString> existing(const QString& path) {
    if (QFileInfo(path).isFile()) return path;
    return std::nullopt;
}

QString manualSuffix(Lang lang) {
    switch (lang) {
    case Lang::en:
        return QStringLiteral("EN");
    case Lang::es:
        return QStringLiteral("ES");
    case Lang::ro:
        break;
    }
    return QStringLiteral("RO");
}

QString manualFile(Lang lang) {
    return resourcesDir() + QStringLiteral("/Manual/ZUVO_Manual_") + manualSuffix(lang) + QStringLiteral(".pdf");
}

} // namespace

QString resourcesDir() {
    const QString set = QFile::decodeName(qgetenv("ZUVO_RESOURCES_DIR"));
    if (!set.isEmpty()) return set;
    return QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/ZUVO")).absolutePath();
}

std::optional<QString> manualPath(Lang lang) {
    if (auto path = existing(manualFile(lang))) return path;
    return existing(manualFile(Lang::ro));
}

QString manualTitle(Lang lang) {
    return tr3(lang, QStringLiteral("Manual de utilizare (PDF)"), QStringLiteral("User manual (PDF)"),
               QStringLiteral("Manual de usuario (PDF)"));
}

void openManual(Lang lang) {
    const QString manual = QStringLiteral("manual");
    const auto path = manualPath(lang);
    if (!path) {
        Log::write(manual, QStringLiteral("manualul lipsește din pachet"));
        return;
    }
    Log::write(manual, QStringLiteral("deschis ") + QFileInfo(*path).fileName());
    QDesktopServices::openUrl(QUrl::fromLocalFile(*path));
}

std::optional<QString> noticesPath() { return existing(resourcesDir() + QStringLiteral("/THIRD_PARTY_NOTICES.txt")); }

QString noticesTitle(Lang lang) {
    return tr3(lang, QStringLiteral("Componente terțe"), QStringLiteral("Third-party components"),
               QStringLiteral("Componentes de terceros"));
}

void revealInFileManager(const QString& filePath) {
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(service).value()) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                                           service, QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(filePath).toString()} << QString();
        if (bus.call(call, QDBus::Block, 3000).type() != QDBusMessage::ErrorMessage) return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(filePath).absolutePath()));
}

} // namespace zuvo::app
