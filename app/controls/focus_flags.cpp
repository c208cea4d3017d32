#include "controls/focus_flags.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "controls/control.h"

namespace zuvo::app {

FocusFlags& FocusFlags::shared() {
    static FocusFlags flags;
    return flags;
}

bool FocusFlags::textEditing(const QWidget* focus) const {
    return textEditing_ || (focus && focus->hasFocus() && isTextEditor(focus));
}

bool FocusFlags::isTextEditor(const QWidget* widget) {
    if (!widget) return false;
    if (const auto* line = qobject_cast<const QLineEdit*>(widget)) return !line->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(widget)) return !text->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return !plain->isReadOnly();
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(widget)) return !spin->isReadOnly();
    if (const auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->isEditable();
    return qobject_cast<const QKeySequenceEdit*>(widget) != nullptr;
}

bool FocusFlags::presses(const QWidget* focus, int key) {
    const auto* control = qobject_cast<const Control*>(focus);
    if (!control || !control->focusVisible()) return false;
    const QAccessible::Role role = control->axRole();
    if (key == Qt::Key_Space) return role == QAccessible::Button || role == QAccessible::CheckBox;
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return role == QAccessible::Button;
    return false;
}

void FocusFlags::setTextEditing(bool on) {
    if (on == textEditing_) return;
    textEditing_ = on;
    emit textEditingChanged(on);
}

void FocusFlags::setSliderFocus(bool on) {
    if (on == sliderFocus_) return;
    sliderFocus_ = on;
    emit sliderFocusChanged(on);
}

} // namespace zuvo::app
