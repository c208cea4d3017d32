#include "controls/control.h"

#include <QAccessibleWidget>
#include <QEvent>
#include <QPainter>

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

void Control::focusInEvent(QFocusEvent* event) {
    update();
    QWidget::focusInEvent(event);
}

void Control::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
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
