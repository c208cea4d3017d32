// The desktop's light/dark preference, read from the freedesktop settings
// portal ("org.freedesktop.appearance" "color-scheme"); light where there is
// no portal or no preference.
#pragma once

#include <QObject>
#include <QVariant>

#include "shell/theme/theme.h"

class QDBusVariant;

namespace zuvo::app {

class SystemScheme : public QObject {
    Q_OBJECT
public:
    // Asks the portal once (briefly blocking) and follows its changes.
    explicit SystemScheme(QObject* parent = nullptr);
    // A scheme that starts at `initial` without asking the portal.
    SystemScheme(ColorScheme initial, QObject* parent);

    ColorScheme current() const { return current_; }

    // The portal's value: 1 prefers dark; 0 (no preference), 2 (prefers
    // light) and anything unreadable give light. Values may arrive wrapped in
    // one or more variants.
    static ColorScheme fromPortalValue(const QVariant& value);

signals:
    void changed(zuvo::app::ColorScheme scheme);

private slots:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void set(ColorScheme scheme);

    ColorScheme current_ = ColorScheme::light;
};

} // namespace zuvo::app
