// An on/off switch shaped like a pill, 38 × 20 pixels: a well, a lit layer
// while on, and the knob at the leading end (off) or trailing end (on).
// A click, or Space while it holds the keyboard's focus, writes the opposite
// value and reports it. Assistive
// technologies read it as a check box, checked while on.
#pragma once

#include "controls/control.h"

namespace zuvo::app {

class PillSwitch : public Control {
    Q_OBJECT
public:
    static constexpr int kWidthPx = 38;
    static constexpr int kHeightPx = 20;
    static constexpr int kKnobPx = 16;

    explicit PillSwitch(bool on = false, QWidget* parent = nullptr);

    bool isOn() const { return on_; }
    // Sets the shown value without reporting it.
    void setOn(bool on);
    // The knob's box in widget coordinates.
    QRectF knobRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    QAccessible::Role axRole() const override { return QAccessible::CheckBox; }
    QString axValue() const override;
    bool axCheckable() const override { return true; }
    bool axSelected() const override { return on_; }
    void axPress() override { toggle(); }

signals:
    void toggled(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void toggle();

    bool on_ = false;
};

} // namespace zuvo::app
