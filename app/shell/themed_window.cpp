/*
 * Paints a top-level window in the theme and passes the theme's colours to the widgets inside it
 * through Qt palettes. Labels carry their tone as a dynamic property, which applyColors() reads
 * each time it runs: at construction, when a property of the window changes and when a child is
 * polished.
 */
#include "shell/themed_window.h"

#include <QAccessibleWidget>
#include <QEvent>
#include <QLabel>
#include <QPainter>

#include "shell/theme/surface.h"

namespace zuvo::app {

namespace {

constexpr char kTone[] = "zuvoTextTone";

// A window of its own to assistive technologies, named by its title, not
// the bare filler a plain widget reads as.
QAccessibleInterface* windowFactory(const QString&, QObject* object) {
    if (auto* window = qobject_cast<ThemedWindow*>(object)) return new QAccessibleWidget(window, QAccessible::Window);
    return nullptr;
}

} // namespace

ThemedWindow::ThemedWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    // The static runs the installation once, however many windows are made.
    static const bool installed = (QAccessible::installFactory(windowFactory), true);
    (void)installed;
    applyColors();
}

// Setting the property notifies the label, not the window, so the colour appears at the next
// applyColors().
void ThemedWindow::markSecondary(QLabel* label) { label->setProperty(kTone, QStringLiteral("dim")); }

void ThemedWindow::markWarning(QLabel* label) { label->setProperty(kTone, QStringLiteral("warn")); }

void ThemedWindow::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), themePalette(this).bg); }

bool ThemedWindow::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // ChildPolished covers labels added after the constructor has already coloured the window.
    if (event->type() == QEvent::DynamicPropertyChange || event->type() == QEvent::ChildPolished) applyColors();
    return handled;
}

void ThemedWindow::applyColors() {
    const Palette theme = themePalette(this);
    QPalette colors = palette();
    colors.setColor(QPalette::Window, theme.bg);
    colors.setColor(QPalette::WindowText, theme.text);
    colors.setColor(QPalette::Text, theme.text);
    colors.setColor(QPalette::ButtonText, theme.text);
    colors.setColor(QPalette::Button, theme.panel);
    colors.setColor(QPalette::Base, theme.well);
    colors.setColor(QPalette::Highlight, theme.accent);
    colors.setColor(QPalette::HighlightedText, theme.onAccent);
    QColor disabled = theme.dim;
    disabled.setAlphaF(0.6f);
    // Has to follow the calls above, since setColor() without a group writes the disabled group
    // too.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        colors.setColor(QPalette::Disabled, role, disabled);
    setPalette(colors);
    for (QLabel* label : findChildren<QLabel*>()) {
        const QString tone = label->property(kTone).toString();
        if (tone.isEmpty()) continue;
        // A palette set on the label itself wins over the one inherited from the window.
        QPalette p = colors;
        p.setColor(QPalette::WindowText, tone == QLatin1String("warn") ? theme.warn : theme.dim);
        label->setPalette(p);
    }
}

} // namespace zuvo::app
