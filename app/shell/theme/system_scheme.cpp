/*
 * Keeps the desktop's light or dark preference up to date from the settings portal. The
 * constructor subscribes to changes and then reads the starting value; later values arrive in
 * onSettingChanged() and pass through set(), which signals real changes only. Both routes decode
 * the value with fromPortalValue(), and a missing bus or a failed read leaves the scheme light.
 */
#include "shell/theme/system_scheme.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

namespace zuvo::app {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");
constexpr int kReadTimeoutMs = 500;

} // namespace

ColorScheme SystemScheme::fromPortalValue(const QVariant& value) {
    QVariant v = value;
    // Peels off nested variants, at most four deep, so the loop is bounded whatever the sender
    // nests.
    for (int depth = 0; depth < 4 && v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>();
         ++depth)
        v = v.value<QDBusVariant>().variant();
    // A value that Qt has not demarshalled yet arrives as a QDBusArgument and has to be streamed
    // out before it can be read as a number.
    if (v.userType() == qMetaTypeId<QDBusArgument>()) {
        QDBusVariant inner;
        v.value<QDBusArgument>() >> inner;
        v = inner.variant();
    }
    bool ok = false;
    const uint n = v.toUInt(&ok);
    return ok && n == 1 ? ColorScheme::dark : ColorScheme::light;
}

SystemScheme::SystemScheme(QObject* parent) : QObject(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // Subscribing before reading leaves no gap in which a change could be missed. The slot is
    // named by text, so its signature here must match the declaration.
    bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    call << kGroup << kKey;
    // Holds up the constructing thread for at most kReadTimeoutMs. The result is stored without
    // emitting changed(), as nobody can be connected yet.
    const QDBusMessage reply = bus.call(call, QDBus::Block, kReadTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        current_ = fromPortalValue(reply.arguments().constFirst());
}

SystemScheme::SystemScheme(ColorScheme initial, QObject* parent) : QObject(parent), current_(initial) {}

void SystemScheme::onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    // The portal sends this signal for its other settings too, so both group and key must match.
    if (group == kGroup && key == kKey) set(fromPortalValue(value.variant()));
}

void SystemScheme::set(ColorScheme scheme) {
    if (scheme == current_) return;
    current_ = scheme;
    emit changed(scheme);
}

} // namespace zuvo::app
