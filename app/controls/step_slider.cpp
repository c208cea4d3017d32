/*
 * Maps between pointer positions, position indices and the numbers that assistive technologies
 * use, and draws the result. A left press starts a gesture in track, moves go through it again,
 * and the release ends it; began_ tells whether one is running. Changes from code go through
 * setIndex, which does not emit indexEdited.
 */
#include "controls/step_slider.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "controls/fills.h"

namespace zuvo::app {

namespace {

constexpr double kStepTrackPx = 6;
constexpr double kDotPx = 4;

} // namespace

StepSlider::StepSlider(int count, int index, std::optional<QColor> tint, QWidget* parent)
    : Control(parent), count_(std::max(count, 1)), index_(index), tint_(tint) {
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StepSlider::setCount(int count) {
    // At least one position keeps count_ - 1 from going negative, which the clamp in axSetNumber
    // needs for valid bounds.
    count_ = std::max(count, 1);
    update();
}

void StepSlider::setIndex(int index) {
    if (index == index_) return;
    index_ = index;
    update();
    axNumberChanged();
}

void StepSlider::setTint(std::optional<QColor> tint) {
    tint_ = tint;
    update();
}

QSize StepSlider::sizeHint() const { return QSize(120 + 2 * kOutsetPx, kHeightPx + 2 * kOutsetPx); }

double StepSlider::usablePx() const { return std::max(faceRect().width() - 2 * kInsetPx, 1.0); }

// With a face 120 wide and 5 positions the usable length is 105, so the dots lie at 7.5, 33.75,
// 60, 86.25 and 112.5.
double StepSlider::dotX(int position) const { return kInsetPx + usablePx() * position / std::max(count_ - 1, 1); }

// The inverse of dotX, held to the ends. On that same face x = 46 gives 1.47 and so position 1,
// while x = 47 gives 1.50 and so position 2.
int StepSlider::positionAt(double x) const {
    const double t = std::clamp((x - kInsetPx) / usablePx(), 0.0, 1.0);
    return int(std::round(t * (count_ - 1)));
}

QString StepSlider::axValue() const {
    if (index_ >= 0 && index_ < valueTexts_.size()) return valueTexts_.at(index_);
    return QString::number(index_ + 1) + QStringLiteral(" / ") + QString::number(count_);
}

std::optional<Control::AxNumber> StepSlider::axNumber() const {
    return AxNumber{double(index_ + 1), 1, double(count_), 1};
}

// Takes a number counted from 1: with 5 positions, 9 becomes index 8 and is held to 4. It reports
// indexEdited even when the index stays the same, and sends no began or ended.
void StepSlider::axSetNumber(double value) {
    index_ = std::clamp(int(std::lround(value)) - 1, 0, count_ - 1);
    update();
    axNumberChanged();
    emit indexEdited(index_);
}

void StepSlider::paintEvent(QPaintEvent*) {
    const Palette p = pal();
    const QRectF face = faceRect();
    const double midY = face.center().y();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRectF trackRect(face.left(), midY - kStepTrackPx / 2, face.width(), kStepTrackPx);
    painter.fillPath(capsule(trackRect), p.well);
    strokeInside(painter, trackRect, kStepTrackPx / 2, p.line);

    const QColor lit = tint_.value_or(p.accent);
    for (int i = 0; i < count_; ++i) {
        QPainterPath dot;
        dot.addEllipse(QPointF(face.left() + dotX(i), midY), kDotPx / 2, kDotPx / 2);
        painter.fillPath(dot, i <= index_ ? lit : p.line);
    }

    // The knob is placed by its left edge. Half its 17 pixels less 1 is 7.5, the same as kInsetPx,
    // so its centre falls on the dot. A single position would divide by zero and takes the start
    // instead.
    const double f = count_ < 2 ? 0.0 : double(index_) / (count_ - 1);
    paintSliderKnob(painter, QPointF(face.left() + usablePx() * f - 1, midY - kKnobPx / 2), kKnobPx, p);
}

// Shared by press and move. The press alone opens the gesture, so a click on the current position
// gives began and ended with no edit between.
void StepSlider::track(double faceX) {
    if (!began_) {
        began_ = true;
        emit began();
    }
    const int next = positionAt(faceX);
    if (next != index_) {
        index_ = next;
        update();
        axNumberChanged();
        emit indexEdited(next);
    }
}

void StepSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return Control::mousePressEvent(event);
    track(event->position().x() - faceRect().left());
}

void StepSlider::mouseMoveEvent(QMouseEvent* event) {
    // Without a left press on this slider, moves are left to the base class.
    if (!began_) return Control::mouseMoveEvent(event);
    track(event->position().x() - faceRect().left());
}

void StepSlider::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing another button during a drag does not end it.
    if (event->button() != Qt::LeftButton || !began_) return Control::mouseReleaseEvent(event);
    began_ = false;
    emit ended();
}

} // namespace zuvo::app
