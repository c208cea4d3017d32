// The horizontal slider for a level or a similar continuous value: a capsule
// track with a lit fill and a round knob; drags snap to `step` (`fine` with
// Alt held), arrow keys move one quantum, a double click restores the
// default. Every gesture that changes the value is reported as one edit:
// began(), valueEdited(v) as often as it changes, ended(). touched() tells
// the caller the editor has touched the slider at all. The spoken value
// follows the language of the settings it is given.
#pragma once

#include <QColor>
#include <QString>

#include <functional>
#include <optional>

#include "controls/control.h"
#include "shell/core/lang.h"

namespace zuvo::app {

struct LevelSliderSpec {
    std::optional<QColor> tint; // fill colour; none: the accent
    double lo = -60;
    double hi = 12;
    double step = 0.5;                  // quantum of drags, keys and accessibility steps
    double fine = 0.1;                  // quantum with Alt held
    std::optional<double> defaultValue; // what a double click restores
    QString unit = QStringLiteral("dB");
    QString ax; // accessibility label; empty: the unit
    // The value as assistive technologies tell it; empty: the number and the unit.
    std::function<QString(double value, Lang lang)> spoken = {};
    // The value is the base-2 logarithm of what the slider sets (a zoom):
    // assistive technologies read and set that, 2^value within 2^lo…2^hi.
    bool powerOfTwo = false;
};

class Settings;

class LevelSlider : public Control {
    Q_OBJECT
public:
    static constexpr int kHeightPx = 18;
    static constexpr double kKnobPx = 15;
    static constexpr double kDragThresholdPx = 3;

    // `settings` must outlive the slider.
    explicit LevelSlider(const Settings& settings, LevelSliderSpec spec = {}, QWidget* parent = nullptr);

    const LevelSliderSpec& spec() const { return spec_; }
    void setSpec(LevelSliderSpec spec);
    double value() const { return value_; }
    // Sets the shown value without reporting it (the caller's own changes).
    void setValue(double value);

    // Geometry in face coordinates (the face starts kOutsetPx in).
    double trackWidthPx() const; // W
    double usablePx() const;     // w = max(W − 15, 1)
    double fraction() const;     // (value − lo) / (hi − lo), clamped; NaN → 0
    double knobLeftPx() const { return usablePx() * fraction(); }
    double knobCentrePx() const { return knobLeftPx() + kKnobPx / 2; }

    // One arrow key: d = −1 left, +1 right.
    void nudge(int direction, bool fineMode);

    QSize sizeHint() const override;
    QAccessible::Role axRole() const override { return QAccessible::Slider; }
    QString axValue() const override;
    std::optional<AxNumber> axNumber() const override;
    void axSetNumber(double value) override;

signals:
    void touched();
    void began();
    void ended();
    void valueEdited(double value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // Left and Right, however the slider got the focus: one quantum (fine
    // with Alt held).
    void keyStep(int direction, const QKeyEvent& event) override;

private:
    void write(double value);
    double clampToRange(double value) const;

    const Settings& settings_;
    LevelSliderSpec spec_;
    double value_ = 0;
    std::optional<double> start_;    // value at the start of the running drag
    bool grabbed_ = false;           // a drag has begun and not ended
    std::optional<QPointF> pressAt_; // face coordinates of the press
    bool skipRelease_ = false;       // the release that ends a double click
};

} // namespace zuvo::app
