// The base of the application's own controls: the theme palette, the room
// around the face for the focus ring and shadows, and what the control tells
// assistive technologies (role, value text, adjustable steps, selection).
#pragma once

#include <QAccessible>
#include <QWidget>

#include <optional>

#include "shell/theme/surface.h"
#include "shell/theme/theme.h"

class QPainter;

namespace zuvo::app {

class Control : public QWidget {
    Q_OBJECT
public:
    // Every control's face sits this far inside the widget on each side:
    // the focus ring is drawn up to 3 pixels outside the face.
    static constexpr int kOutsetPx = 3;

    explicit Control(QWidget* parent = nullptr);

    Palette pal() const { return themePalette(this); }
    // Typo::controlCompact() for the small size, else Typo::control().
    static const QFont& controlFont(bool compact);
    // The face: the widget less kOutsetPx on every side.
    QRectF faceRect() const;

    // Accessibility. The label is the widget's accessibleName(); a switch
    // reads as a check box.
    virtual QAccessible::Role axRole() const { return QAccessible::Button; }
    virtual QString axValue() const { return {}; }
    // Adjustable controls take increment (+1) and decrement (−1) steps; by
    // default a control that sets a number is, and a step sets it one step on.
    virtual bool axAdjustable() const { return axNumber().has_value(); }
    virtual void axStep(int direction);
    // A control that sets a number tells it with its range and step, and
    // takes one set by an assistive technology as one edit.
    struct AxNumber {
        double value = 0;
        double lo = 0;
        double hi = 0;
        double step = 0;
    };
    virtual std::optional<AxNumber> axNumber() const { return std::nullopt; }
    virtual void axSetNumber(double /*value*/) {}
    // Whether the control reports a selected (checked) state.
    virtual bool axCheckable() const { return false; }
    virtual bool axSelected() const { return false; }
    // The press action of a button.
    virtual void axPress() {}
    // Tells assistive technologies that the checked state changed.
    void axCheckedChanged();
    // Tells assistive technologies that the number changed.
    void axNumberChanged();

    // Whether the focus ring shows: the control has the focus and the
    // keyboard put it there (Tab, a shortcut) or has been used on it since;
    // a click or focus given by the program shows none.
    bool focusVisible() const { return hasFocus() && focusVisible_; }

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // A rounded ring `width` pixels wide centred 2 pixels outside `face`.
    void paintFocusRing(QPainter& painter, const QRectF& face, double radiusPx, double widthPx = 2.0) const;

private:
    bool focusVisible_ = false;
};

} // namespace zuvo::app
