/*
 * Turns the theme's colours into the palette that Qt's own widgets draw with, and installs it for
 * the whole application. A forced scheme wins over the system's. The palette is a snapshot, so a
 * change of scheme or direction needs another call of applyAppearance().
 */
#include "views/common/appearance.h"

#include <QApplication>
#include <QStyleFactory>

#include "shell/theme/system_scheme.h"

namespace zuvo::app {

void useFusionStyle() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }

QPalette qtPalette(const Palette& p) {
    QPalette q;
    const auto all = [&q](QPalette::ColorRole role, const QColor& color) { q.setColor(QPalette::All, role, color); };
    all(QPalette::Window, p.bg);
    all(QPalette::WindowText, p.text);
    all(QPalette::Base, p.well);
    all(QPalette::AlternateBase, p.panel);
    all(QPalette::ToolTipBase, p.panelHi);
    all(QPalette::ToolTipText, p.text);
    all(QPalette::PlaceholderText, p.dim);
    all(QPalette::Text, p.text);
    all(QPalette::Button, p.panelHi);
    all(QPalette::ButtonText, p.text);
    all(QPalette::BrightText, p.warn);
    all(QPalette::Light, p.raisedTop);
    all(QPalette::Midlight, p.panelHi);
    all(QPalette::Mid, p.line);
    // A factor below 100 makes darker() lighten: 80 raises the brightness to 1.25 times in dark
    // themes, while 130 darkens in light ones.
    all(QPalette::Dark, p.line.darker(p.dark ? 80 : 130));
    all(QPalette::Shadow, QColor(0, 0, 0, p.dark ? 160 : 80));
    all(QPalette::Highlight, p.accent);
    all(QPalette::HighlightedText, p.onAccent);
    all(QPalette::Link, p.accent);
    all(QPalette::LinkVisited, p.accent);
    // Must follow the calls above, which also write the Disabled group.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        q.setColor(QPalette::Disabled, role, p.dim);
    return q;
}

void applyAppearance(std::optional<ColorScheme> scheme, const SystemScheme& system, Direction direction) {
    const bool dark = scheme.value_or(system.current()) == ColorScheme::dark;
    QApplication::setPalette(qtPalette(palette(direction, dark)));
}

} // namespace zuvo::app
