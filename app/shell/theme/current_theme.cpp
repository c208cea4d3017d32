/*
 * Works out the palette from the stored settings and the desktop's scheme on every call; nothing
 * is cached here. Both sources feed the one changed() signal, and a widget passed to applyTo()
 * gets its palette at once and again on each signal.
 */
#include "shell/theme/current_theme.h"

#include <QPointer>

#include "shell/core/settings.h"
#include "shell/theme/surface.h"
#include "shell/theme/system_scheme.h"

namespace zuvo::app {

CurrentTheme::CurrentTheme(Settings& settings, SystemScheme& system, QObject* parent)
    : QObject(parent), settings_(settings), system_(system) {
    connect(&settings_, &Settings::changed, this, [this](const QString& key) {
        if (key == QLatin1String("direction") || key == QLatin1String("appearance")) emit changed();
    });
    // With the appearance forced to light or dark, the desktop's scheme has no effect on the
    // palette, so its changes are not passed on.
    connect(&system_, &SystemScheme::changed, this, [this] {
        if (appearance() == Appearance::system) emit changed();
    });
}

Direction CurrentTheme::direction() const {
    return directionFromRaw(settings_.text(QStringLiteral("direction"), QString())).value_or(Direction::console);
}

Appearance CurrentTheme::appearance() const {
    return appearanceFromRaw(settings_.text(QStringLiteral("appearance"), QString())).value_or(Appearance::system);
}

bool CurrentTheme::dark() const { return isDark(appearance(), system_.current()); }

Palette CurrentTheme::palette() const { return zuvo::app::palette(direction(), dark()); }

void CurrentTheme::applyTo(QWidget* root) {
    setThemePalette(root, palette());
    QPointer<QWidget> target(root);
    // With root as the context object, Qt drops the connection when the widget is destroyed. Each
    // call adds a connection, so one call per root is enough.
    connect(this, &CurrentTheme::changed, root, [this, target] {
        if (target) setThemePalette(target, palette());
    });
}

} // namespace zuvo::app
