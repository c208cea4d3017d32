#include "controls/control.h"

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QHideEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>

#include <cmath>

#include "controls/fills.h"
#include "controls/focus_flags.h"
#include "shell/theme/typo.h"

namespace zuvo::app {

namespace {

class ControlAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ControlAccessible(Control* control) : QAccessibleWidget(control, control->axRole()) {}

    // The role as the control tells it now: a button becomes a switch.
    QAccessible::Role role() const override { return control()->axRole(); }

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
        if (const auto expanded = control()->axExpanded()) {
            s.expandable = true;
            s.expanded = *expanded;
            s.collapsed = !*expanded;
        }
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface && control()->axNumber())
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QVariant currentValue() const override { return number(&Control::AxNumber::value); }
    QVariant maximumValue() const override { return number(&Control::AxNumber::hi); }
    QVariant minimumValue() const override { return number(&Control::AxNumber::lo); }
    QVariant minimumStepSize() const override { return number(&Control::AxNumber::step); }
    void setCurrentValue(const QVariant& value) override {
        bool ok = false;
        const double v = value.toDouble(&ok);
        if (ok && std::isfinite(v) && control()->isEnabled() && control()->axNumber()) control()->axSetNumber(v);
    }

    // The control's own action first, as assistive technologies take the
    // first for what activating it does; moving the focus after it.
    QStringList actionNames() const override {
        QStringList names;
        if (control()->axAdjustable()) names << increaseAction() << decreaseAction();
        else if (control()->axRole() == QAccessible::CheckBox) names << toggleAction();
        else if (control()->axRole() == QAccessible::Button) names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override {
        if (!control()->isEnabled()) return;
        if (name == increaseAction() && control()->axAdjustable()) control()->axStep(+1);
        else if (name == decreaseAction() && control()->axAdjustable()) control()->axStep(-1);
        else if (name == pressAction() || (name == toggleAction() && control()->axCheckable())) pressLater();
        else if (name == setFocusAction()) takeFocus();
        else QAccessibleWidget::doAction(name);
    }

private:
    Control* control() const { return static_cast<Control*>(widget()); }
    // A focus an assistive tool gives (AT-SPI's SetFocus, a voice-control
    // tool's) is the keyboard's, as Tab's: the control takes the keys Tab
    // would give it, its ring shows.
    void takeFocus() {
        if (control()->focusPolicy() == Qt::NoFocus) return;
        control()->window()->activateWindow();
        control()->takeKeyboardFocus();
    }
    // The press answers the call at once and acts after it, as a click
    // would come: what it opens (a file dialog) runs its own loop outside
    // the assistive technology's call. A press that comes while a window
    // blocks this one (that dialog) does nothing, as a click would.
    void pressLater() {
        QMetaObject::invokeMethod(
            control(),
            [c = QPointer<Control>(control())] {
                if (!c || !c->isEnabled()) return;
                if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != c->window()) return;
                c->axPress();
            },
            Qt::QueuedConnection);
    }
    QVariant number(double Control::AxNumber::*field) const {
        const auto n = control()->axNumber();
        return n ? QVariant((*n).*field) : QVariant();
    }
};

QAccessibleInterface* controlFactory(const QString&, QObject* object) {
    if (auto* control = qobject_cast<Control*>(object)) return new ControlAccessible(control);
    return nullptr;
}

} // namespace

Control::Control(QWidget* parent) : QWidget(parent) {
    static const bool installed = (QAccessible::installFactory(controlFactory), true);
    (void)installed;
    FocusFlags::shared().watchFocus();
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
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        // A click ends the keyboard's ring here and on the switch that holds
        // this part, and the window's keyboard navigation with it; a control
        // that takes the focus by a click was reached by it, also when it
        // had the focus already.
        window()->setAttribute(Qt::WA_KeyboardFocusChange, false);
        if (focusPolicy() & Qt::ClickFocus) clicked_ = true;
        for (QWidget* w = this; w; w = w->parentWidget())
            if (auto* c = qobject_cast<Control*>(w); c && c->focusVisible_) {
                c->focusVisible_ = false;
                c->update();
            }
    }
    return QWidget::event(event);
}

void Control::focusInEvent(QFocusEvent* event) {
    switch (event->reason()) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
        // The same reasons come with a focus that falls from a widget that
        // hid or was disabled: only a move the keyboard made counts.
        focusVisible_ = FocusFlags::shared().movedByKeyboard(this);
        clicked_ = false;
        break;
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
        break; // the focus comes back as it left
    case Qt::MouseFocusReason:
        focusVisible_ = false;
        clicked_ = true;
        break;
    default:
        focusVisible_ = false;
        clicked_ = false;
        break;
    }
    update();
    QWidget::focusInEvent(event);
}

void Control::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

void Control::keyPressEvent(QKeyEvent* event) {
    switch (FocusFlags::controlKey(this, *event)) {
    case ControlKey::none:
        QWidget::keyPressEvent(event);
        return;
    case ControlKey::press:
        if (!event->isAutoRepeat()) axPress();
        break;
    case ControlKey::back:
        keyStep(-1, *event);
        break;
    case ControlKey::on:
        keyStep(+1, *event);
        break;
    }
    event->accept();
}

void Control::keyStep(int direction, const QKeyEvent&) { axStep(direction); }

void Control::hideEvent(QHideEvent* event) {
    // Not when the whole window hides, nor when the system hides it.
    if (!event->spontaneous() && window()->isVisible()) dropFocus();
    QWidget::hideEvent(event);
}

void Control::dropFocus() {
    if (!hasFocus()) return;
    focusVisible_ = false;
    clearFocus();
}

void Control::takeKeyboardFocus() { setFocus(Qt::ShortcutFocusReason); }

namespace {

QList<Control*> tabStops(const QWidget* area) {
    QList<Control*> stops = area->findChildren<Control*>();
    stops.removeIf([](const Control* c) { return !(c->focusPolicy() & Qt::TabFocus); });
    return stops;
}

} // namespace

std::optional<KeyboardPlace> keyboardPlace(const QWidget* area) {
    const QList<Control*> stops = tabStops(area);
    for (int i = 0; i < stops.size(); ++i)
        if (stops[i]->focusVisible()) return KeyboardPlace{i, stops[i]->metaObject()->className()};
    return std::nullopt;
}

void restoreKeyboardPlace(const QWidget* area, const KeyboardPlace& place) {
    Control* control = tabStops(area).value(place.index);
    if (control && qstrcmp(control->metaObject()->className(), place.className) == 0 && control->isVisibleTo(area))
        control->takeKeyboardFocus();
}

void Control::axStep(int direction) {
    if (const auto n = axNumber()) axSetNumber(n->value + direction * n->step);
}

void Control::axCheckedChanged() {
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void Control::axNumberChanged() {
    const auto n = axNumber();
    if (!n) return;
    QAccessibleValueChangeEvent event(this, n->value);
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
