#include "controls/control.h"

#include <QAccessibleWidget>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <iterator>

#include "controls/fills.h"
#include "shell/base/typo.h"

namespace zuvo::app {

namespace {

class ControlAccessible : public QAccessibleWidget {
public:
    explicit ControlAccessible(Control* control) : QAccessibleWidget(control, control->axRole()) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) return control()->axValue();
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (control()->axCheckable()) {
            s.checkable = true;
            s.checked = control()->axSelected();
        }
        return s;
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (control()->axAdjustable()) names << increaseAction() << decreaseAction();
        else if (control()->axRole() == QAccessible::Button) names << pressAction();
        return names;
    }

    void doAction(const QString& name) override {
        if (!control()->isEnabled()) return;
        if (name == increaseAction() && control()->axAdjustable()) control()->axStep(+1);
        else if (name == decreaseAction() && control()->axAdjustable()) control()->axStep(-1);
        else if (name == pressAction()) control()->axPress();
        else QAccessibleWidget::doAction(name);
    }

private:
    Control* control() const { return static_cast<Control*>(widget()); }
};

QAccessibleInterface* controlFactory(const QString&, QObject* object) {
    if (auto* control = qobject_cast<Control*>(object)) return new ControlAccessible(control);
    return nullptr;
}

} // namespace

Control::Control(QWidget* parent) : QWidget(parent) {
    static const bool installed = (QAccessible::installFactory(controlFactory), true);
    (void)installed;
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
}

const QFont& Control::controlFont(bool compact) { return compact ? Typo::controlCompact() : Typo::control(); }

QRectF Control::faceRect() const { return QRectF(rect()).adjusted(kOutsetPx, kOutsetPx, -kOutsetPx, -kOutsetPx); }

void Control::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) update();
    QWidget::changeEvent(event);
}

bool Control::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // A click ends the keyboard's ring here and on the switch that holds
        // this part, and the window's keyboard navigation with it.
        window()->setAttribute(Qt::WA_KeyboardFocusChange, false);
        for (QWidget* w = this; w; w = w->parentWidget())
            if (auto* c = qobject_cast<Control*>(w); c && c->focusVisible_) {
                c->focusVisible_ = false;
                c->update();
            }
        break;
    case QEvent::KeyPress: {
        // Keys that move on or work the control; a command's shortcut
        // passing by does not count.
        const auto* key = static_cast<QKeyEvent*>(event);
        static const int kOperating[] = {Qt::Key_Left,  Qt::Key_Right,  Qt::Key_Up,      Qt::Key_Down,
                                         Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter,   Qt::Key_Home,
                                         Qt::Key_End,   Qt::Key_PageUp, Qt::Key_PageDown};
        const bool command = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        if (!command && !focusVisible_ &&
            std::find(std::begin(kOperating), std::end(kOperating), key->key()) != std::end(kOperating)) {
            focusVisible_ = true;
            update();
        }
        break;
    }
    default:
        break;
    }
    return QWidget::event(event);
}

void Control::focusInEvent(QFocusEvent* event) {
    switch (event->reason()) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
        // Qt marks the window only while a Tab key or a shortcut moves the
        // focus; a focused widget that hides passes the focus on with the
        // same reason but without the mark.
        focusVisible_ = window()->testAttribute(Qt::WA_KeyboardFocusChange);
        break;
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
        break; // the focus comes back as it left
    default:
        focusVisible_ = false;
        break;
    }
    update();
    QWidget::focusInEvent(event);
}

void Control::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

void Control::axCheckedChanged() {
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void Control::paintFocusRing(QPainter& painter, const QRectF& face, double radiusPx, double widthPx) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(pal().accent, widthPx));
    painter.drawPath(roundedRect(face.adjusted(-2, -2, 2, 2), radiusPx));
    painter.restore();
}

} // namespace zuvo::app
