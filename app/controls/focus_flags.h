// Process-wide flags the controls raise while they hold the keyboard in a
// way the rest of the application must respect:
// - textEditing: a parameter field's text editor has the focus; the menus
//   disable Undo and Redo so that Ctrl+Z reaches the editor, and with an
//   editable text widget in the focus, the shortcuts let keys through;
// - sliderFocus: a level slider has the focus; the global shortcuts let the
//   left and right arrow keys through to it.
// A button or switch that the keyboard put the focus on keeps the keys
// that press it (presses).
// The menus and the shortcut centre read these (and follow the signals)
// instead of the controls knowing about either.
#pragma once

#include <QObject>

class QWidget;

namespace zuvo::app {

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
    // Whether `key` presses `focus`, one of the application's controls with
    // the focus the keyboard gave it (its ring shows): Space a button or a
    // switch, Return and Enter a button. One focused by a click leaves them
    // to the shortcuts.
    static bool presses(const QWidget* focus, int key);
    bool sliderFocus() const { return sliderFocus_; }
    void setTextEditing(bool on);
    void setSliderFocus(bool on);

signals:
    void textEditingChanged(bool on);
    void sliderFocusChanged(bool on);

private:
    FocusFlags() = default;
    bool textEditing_ = false;
    bool sliderFocus_ = false;
};

} // namespace zuvo::app
