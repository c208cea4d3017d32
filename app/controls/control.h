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
    // Whether what the control opens and closes is open; none when it
    // opens nothing.
    virtual std::optional<bool> axExpanded() const { return std::nullopt; }
    // What pressing the control does, for the keyboard and for assistive
    // technologies: a button's click, a switch's toggle.
    virtual void axPress() {}
    // Tells assistive technologies that the checked state changed.
    void axCheckedChanged();
    // Tells assistive technologies that the number changed.
    void axNumberChanged();

    // Whether the control holds the keyboard's focus, its ring showing: Tab,
    // Shift+Tab, a shortcut or an assistive tool's SetFocus put the focus
    // there. A click, focus given by
    // the program or falling on it from a widget that hid shows none, and
    // no key used on it afterwards makes it show.
    bool focusVisible() const { return hasFocus() && focusVisible_; }
    // Whether the editor put the focus here: Tab, Shift+Tab, a shortcut or
    // a click. Not a focus given by the program.
    bool focusChosen() const { return hasFocus() && (focusVisible_ || clicked_); }
    // Gives the keyboard back to the window when the control has the focus:
    // no widget keeps it, so that Space plays. For a control that comes to
    // mean another thing than the one the keyboard reached it for.
    void dropFocus();
    // Takes the keyboard's focus, ring and all, as Tab would: for a control
    // built anew in the place of the one that held it, and for the focus an
    // assistive tool gives.
    void takeKeyboardFocus();

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // The keys of FocusFlags::controlKey: a press (not repeated while the
    // key is held) or a step; any other key goes on to the parents.
    void keyPressEvent(QKeyEvent* event) override;
    // A focused control that hides gives the keyboard back to the window.
    void hideEvent(QHideEvent* event) override;
    // One step back (−1) or on (+1) from the keyboard; by default the
    // accessibility step.
    virtual void keyStep(int direction, const QKeyEvent& event);
    // A rounded ring `width` pixels wide centred 2 pixels outside `face`.
    void paintFocusRing(QPainter& painter, const QRectF& face, double radiusPx, double widthPx = 2.0) const;

private:
    bool focusVisible_ = false;
    bool clicked_ = false; // the focus came with a click
};

// Where the keyboard's focus is among the controls inside an area that Tab
// reaches, counted in the order they were made, so that an area built anew
// gives it back to the control made in the same place.
struct KeyboardPlace {
    int index = 0;
    const char* className = nullptr; // the control there must be of the same class
};
// None when no control inside `area` holds the keyboard's focus.
std::optional<KeyboardPlace> keyboardPlace(const QWidget* area);
// The control at `place` inside `area` takes the keyboard's focus, when
// there is one of that class, shown.
void restoreKeyboardPlace(const QWidget* area, const KeyboardPlace& place);

} // namespace zuvo::app
