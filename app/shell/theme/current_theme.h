// The theme in force: the stored style and appearance with the system's
// scheme, recomputed whenever one of them changes.
#pragma once

#include <QObject>

#include "shell/theme/theme.h"

namespace zuvo::app {

class Settings;
class SystemScheme;

class CurrentTheme : public QObject {
    Q_OBJECT
public:
    CurrentTheme(Settings& settings, SystemScheme& system, QObject* parent = nullptr);

    // "cabina" gives cabina; anything else, or nothing, console.
    Direction direction() const;
    // "light" and "dark" force a scheme; anything else follows the system.
    Appearance appearance() const;
    bool dark() const;
    Palette palette() const;

    // Keeps the palette of `root` current (see setThemePalette).
    void applyTo(QWidget* root);

signals:
    void changed();

private:
    Settings& settings_;
    SystemScheme& system_;
};

} // namespace zuvo::app
