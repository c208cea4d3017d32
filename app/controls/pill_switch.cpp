#include "controls/pill_switch.h"

#include <QMouseEvent>
#include <QPainter>

#include "controls/fills.h"

namespace zuvo::app {

PillSwitch::PillSwitch(bool on, QWidget* parent) : Control(parent), on_(on) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PillSwitch::setOn(bool on) {
    if (on == on_) return;
    on_ = on;
    update();
    axCheckedChanged();
}

QSize PillSwitch::sizeHint() const { return QSize(kWidthPx + 2 * kOutsetPx, kHeightPx + 2 * kOutsetPx); }

QRectF PillSwitch::knobRect() const {
    const QRectF face(kOutsetPx, kOutsetPx, kWidthPx, kHeightPx);
    const double x = on_ ? face.right() - 2 - kKnobPx : face.left() + 2;
    return QRectF(x, face.top() + 2, kKnobPx, kKnobPx);
}

QString PillSwitch::axValue() const { return on_ ? QStringLiteral("on") : QStringLiteral("off"); }

void PillSwitch::paintEvent(QPaintEvent*) {
    const Palette p = pal();
    const QRectF face(kOutsetPx, kOutsetPx, kWidthPx, kHeightPx);
    const QPainterPath shape = capsule(face);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shape, p.well);
    strokeInside(painter, face, face.height() / 2, p.line);
    if (on_) {
        if (p.flat) {
            painter.fillPath(shape, withOpacity(p.accent, p.dark ? 0.55 : 0.75));
        } else {
            painter.save();
            painter.setClipPath(shape);
            painter.setOpacity(0.95);
            paintActiveFill(painter, face, 9, p);
            painter.restore();
        }
    }
    paintSliderKnob(painter, knobRect().topLeft(), kKnobPx, p);
}

void PillSwitch::mousePressEvent(QMouseEvent* event) { event->accept(); }

void PillSwitch::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) toggle();
}

void PillSwitch::toggle() {
    if (!isEnabled()) return;
    on_ = !on_;
    update();
    axCheckedChanged();
    emit toggled(on_);
}

} // namespace zuvo::app
