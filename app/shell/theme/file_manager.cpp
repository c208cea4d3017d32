/*
 * Asks the desktop's file manager over D-Bus to show one item and waits for the answer, so that
 * the caller learns whether it worked.
 */
#include "shell/theme/file_manager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <QUrl>

namespace zuvo::app {

bool showInFileManager(const QString& path) {
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Only a name that already has an owner on the bus counts; without one the call is not tried.
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(service).value()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                                       service, QStringLiteral("ShowItems"));
    // ShowItems takes URIs rather than paths, hence the file URL in a list of one.
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // Blocks the caller for up to 3000 ms; a timeout comes back as an error message and so gives
    // false.
    return bus.call(call, QDBus::Block, 3000).type() != QDBusMessage::ErrorMessage;
}

} // namespace zuvo::app
