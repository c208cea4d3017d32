// Process-wide flags the controls raise while they hold the keyboard in a
// way the rest of the application must respect:
// - textEditing: a parameter field's text editor has the focus; the menus
//   disable Undo and Redo so that Ctrl+Z reaches the editor;
// - sliderFocus: a level slider has the focus; the global shortcuts let the
//   left and right arrow keys through to it.
// The project model and the shortcut centre read these (and follow
// changed()) instead of the controls knowing about either.
#pragma once

#include <QObject>

namespace zuvo::app {

class FocusFlags : public QObject {
    Q_OBJECT
public:
    static FocusFlags& shared();

    bool textEditing() const { return textEditing_; }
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
