#include "controls/level_slider.h"

#include <QKeyEvent>
#include <QLineF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "controls/fills.h"
#include "controls/num_fmt.h"
#include "shell/core/settings.h"

namespace zuvo::app {

namespace {

constexpr double kTrackPx = 6;
constexpr double kJumpPx = 11; // a drag further from the knob jumps to the pointer
constexpr double kFineFactor = 0.1;

} // namespace

LevelSlider::LevelSlider(const Settings& settings, LevelSliderSpec spec, QWidget* parent)
    : Control(parent), settings_(settings), spec_(std::move(spec)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setSpec(spec_);
}

void LevelSlider::setSpec(LevelSliderSpec spec) {
    spec_ = std::move(spec);
    setAccessibleName(spec_.ax.isEmpty() ? spec_.unit : spec_.ax);
    update();
}

void LevelSlider::setValue(double value) {
    if (value == value_) return;
    value_ = value;
    update();
    axNumberChanged();
}

QSize LevelSlider::sizeHint() const { return QSize(120 + 2 * kOutsetPx, kHeightPx + 2 * kOutsetPx); }

double LevelSlider::trackWidthPx() const { return faceRect().width(); }
double LevelSlider::usablePx() const { return std::max(trackWidthPx() - kKnobPx, 1.0); }

double LevelSlider::fraction() const {
    const double f = (value_ - spec_.lo) / (spec_.hi - spec_.lo);
    return std::isnan(f) ? 0.0 : std::clamp(f, 0.0, 1.0);
}

double LevelSlider::clampToRange(double value) const {
    return std::clamp(value, spec_.lo, std::max(spec_.lo, spec_.hi));
}

void LevelSlider::write(double value) {
    if (value == value_) return;
    setValue(value);
    emit valueEdited(value);
}

void LevelSlider::nudge(int direction, bool fineMode) {
    emit began();
    const double q = fineMode ? spec_.fine : spec_.step;
    write(clampToRange(NumFmt::snap(value_ + direction * q, q)));
    emit ended();
}

QString LevelSlider::axValue() const {
    const Lang lang = currentLang(settings_);
    if (spec_.spoken) return spec_.spoken(value_, lang);
    return NumFmt::format(value_, 1, lang) + QLatin1Char(' ') + spec_.unit;
}

std::optional<Control::AxNumber> LevelSlider::axNumber() const {
    const double hi = std::max(spec_.lo, spec_.hi);
    if (!spec_.powerOfTwo) return AxNumber{value_, spec_.lo, hi, spec_.step};
    // The step there: one quantum on from the value.
    const double told = std::exp2(value_);
    return AxNumber{told, std::exp2(spec_.lo), std::exp2(hi), std::exp2(value_ + spec_.step) - told};
}

void LevelSlider::axSetNumber(double value) {
    if (spec_.powerOfTwo) value = value > 0 ? std::log2(value) : spec_.lo;
    emit began();
    write(clampToRange(value));
    emit ended();
}

void LevelSlider::paintEvent(QPaintEvent*) {
    const Palette p = pal();
    const QRectF face = faceRect();
    const double midY = face.center().y();
    const double w = usablePx(), f = fraction();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRectF track(face.left(), midY - kTrackPx / 2, face.width(), kTrackPx);
    painter.fillPath(capsule(track), p.well);
    strokeInside(painter, track, kTrackPx / 2, p.line);

    const QRectF fill(face.left(), track.top(), std::max(w * f + 7, kTrackPx), kTrackPx);
    QLinearGradient g(fill.topLeft(), fill.bottomLeft());
    const QColor top = spec_.tint.value_or(p.accentTop);
    const QColor low = spec_.tint.value_or(p.accentLow);
    g.setColorAt(0.0, top);
    g.setColorAt(1.0, withOpacity(low, 0.85));
    painter.fillPath(capsule(fill), g);

    paintSliderKnob(painter, QPointF(face.left() + w * f, midY - kKnobPx / 2), kKnobPx, p);

    if (focusVisible()) {
        const QRectF ring(face.left() - 2, midY - 5, face.width() + 4, 10);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(p.accent, 1.5));
        painter.drawPath(capsule(ring));
    }
}

void LevelSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return Control::mousePressEvent(event);
    skipRelease_ = false;
    pressAt_ = event->position() - faceRect().topLeft();
}

void LevelSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!pressAt_ || !(event->buttons() & Qt::LeftButton)) return Control::mouseMoveEvent(event);
    const QPointF at = event->position() - faceRect().topLeft();
    if (!grabbed_ && QLineF(*pressAt_, at).length() < kDragThresholdPx) return;
    const double w = usablePx(), range = spec_.hi - spec_.lo;
    if (!grabbed_) {
        start_ = value_;
        emit touched();
        emit began();
        grabbed_ = true;
        if (std::abs(pressAt_->x() - knobCentrePx()) > kJumpPx) {
            const double pos = std::clamp((pressAt_->x() - kKnobPx / 2) / w, 0.0, 1.0);
            const double v = clampToRange(NumFmt::snap(spec_.lo + range * pos, spec_.step));
            write(v);
            start_ = v;
        }
    }
    const bool fineMode = event->modifiers() & Qt::AltModifier;
    const double k = fineMode ? kFineFactor : 1.0, q = fineMode ? spec_.fine : spec_.step;
    const double dx = at.x() - pressAt_->x();
    write(clampToRange(NumFmt::snap(*start_ + dx * k * range / w, q)));
}

void LevelSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return Control::mouseReleaseEvent(event);
    pressAt_.reset();
    start_.reset();
    if (grabbed_) {
        grabbed_ = false;
        emit ended();
    } else if (skipRelease_) {
        skipRelease_ = false;
    } else {
        emit touched();
    }
}

void LevelSlider::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return Control::mouseDoubleClickEvent(event);
    skipRelease_ = true;
    pressAt_ = event->position() - faceRect().topLeft();
    if (!spec_.defaultValue) return;
    emit touched();
    emit began();
    write(*spec_.defaultValue);
    emit ended();
}

void LevelSlider::keyStep(int direction, const QKeyEvent& event) {
    nudge(direction, event.modifiers() & Qt::AltModifier);
}

} // namespace zuvo::app
