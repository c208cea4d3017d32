// Process-wide flags the controls raise while they hold the keyboard in a
// way the rest of the application must respect, and the one rule of what a
// key does to the control that has the focus:
// - textEditing: a parameter field's text editor has the focus; the menus
//   disable Undo and Redo so that Ctrl+Z reaches the editor, and with an
//   editable text widget in the focus, the shortcuts let keys through;
// - controlKey: what a key does to the focused control (nothing, a press,
//   a step back or on); the controls act on it and the shortcuts let such
//   a key through to them.
// - movedByKeyboard: whether Tab, Shift+Tab or a shortcut just put the
//   focus on a widget, as opposed to a click, the program, or the focus
//   falling on it from a widget that hid or was disabled.
// The menus and the shortcut centre read these (and follow the signals)
// instead of the controls knowing about either.
#pragma once

#include <QObject>

#include <optional>

class QKeyEvent;
class QWidget;

namespace zuvo::app {

// What a key does to the control that has the focus.
enum class ControlKey {
    none,  // nothing: the key goes on to the window's shortcuts
    press, // presses it (its click; an auto-repeat does nothing more)
    back,  // one step back: the previous segment, a lower value
    on,    // one step on: the next segment, a higher value
};

class FocusFlags : public QObject {
    Q_OBJECT
public:
    static FocusFlags& shared();

    bool textEditing() const { return textEditing_; }
    // Whether keys go to a text being typed: a parameter field's editor, or
    // `focus` is a text editor that has the focus.
    bool textEditing(const QWidget* focus) const;
    // An editable line, text, spin box, combo box or key sequence field.
    static bool isTextEditor(const QWidget* widget);
    void setTextEditing(bool on);

    // What `event` does to `focus`, when it is one of the application's
    // controls. A slider takes Left and Right when the editor put the focus
    // there, by Tab, a shortcut or a click, never by the program. Only a
    // control that holds the keyboard's focus (Tab or a shortcut put it
    // there, its ring shows) takes the rest, and only without Ctrl, Alt or
    // Meta: Space and Return press a button, Space a switch; a choice of
    // segments takes Left and Right for its neighbours and Space and Return
    // for the one shown chosen. A control focused by a click or the program
    // leaves them to the shortcuts.
    static ControlKey controlKey(const QWidget* focus, const QKeyEvent& event);

    // Watches the focus moves of the application (once).
    void watchFocus();
    // Whether the focus move that just reached `widget` was made by Tab,
    // Shift+Tab or a shortcut: the window is marked for it (Qt marks it while
    // such a key moves the focus) and the focus did not fall from a widget
    // that hid or was disabled. Asked while `widget` takes the focus.
    bool movedByKeyboard(const QWidget* widget) const;

signals:
    void textEditingChanged(bool on);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FocusFlags() = default;
    bool textEditing_ = false;
    bool watching_ = false;
    // The widget the focus last left: the reason, and whether it still
    // stood (shown and enabled) as it lost the focus.
    struct Leaving {
        Qt::FocusReason reason = Qt::OtherFocusReason;
        bool stood = true;
    };
    std::optional<Leaving> leaving_;
    const QWidget* reached_ = nullptr; // the widget the focus last reached (never read through)…
    bool reachedByKeyboard_ = false;   // …and whether the keyboard took it there
};

} // namespace zuvo::app
