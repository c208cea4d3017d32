/*
 * Tracks how the focus last moved and decides which keys a focused control takes. An
 * application-wide event filter pairs each FocusOut with the FocusIn after it and keeps the
 * verdict. Qt runs that filter before the widget's own handler, so Control::focusInEvent can
 * already ask movedByKeyboard about the move it is handling. Control then feeds its key presses
 * through controlKey, whose answer depends on the role and on how the focus came.
 */
#include "controls/focus_flags.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "controls/control.h"

namespace zuvo::app {

namespace {

bool keyboardReason(Qt::FocusReason reason) {
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

} // namespace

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

ControlKey FocusFlags::controlKey(const QWidget* focus, const QKeyEvent& event) {
    const auto* control = qobject_cast<const Control*>(focus);
    if (!control || !control->isEnabled()) return ControlKey::none;
    const int key = event.key();
    const QAccessible::Role role = control->axRole();
    // A slider takes its arrows after a click too, without a visible ring, and returns before the
    // modifier test below.
    if (role == QAccessible::Slider) {
        if (!control->focusChosen()) return ControlKey::none;
        if (key == Qt::Key_Left) return ControlKey::back;
        if (key == Qt::Key_Right) return ControlKey::on;
        return ControlKey::none;
    }
    // Other roles need the ring: after a click, Space yields none here and Control passes it to
    // its parents. Shift is not in the mask, so Shift+Space still presses.
    if (!control->focusVisible() || (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return ControlKey::none;
    const bool space = key == Qt::Key_Space;
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    switch (role) {
    case QAccessible::Button:
        return space || enter ? ControlKey::press : ControlKey::none;
    case QAccessible::CheckBox:
        return space ? ControlKey::press : ControlKey::none;
    case QAccessible::PageTabList:
        if (key == Qt::Key_Left) return ControlKey::back;
        if (key == Qt::Key_Right) return ControlKey::on;
        return space || enter ? ControlKey::press : ControlKey::none;
    default:
        return ControlKey::none;
    }
}

void FocusFlags::setTextEditing(bool on) {
    if (on == textEditing_) return;
    // Stored before the signal, so a slot that reads the flag sees the new value.
    textEditing_ = on;
    emit textEditingChanged(on);
}

void FocusFlags::watchFocus() {
    // Every Control constructor calls this, but the filter goes in once. Without an application
    // nothing is marked, so a later call tries again.
    if (watching_ || !qApp) return;
    qApp->installEventFilter(this);
    watching_ = true;
}

bool FocusFlags::movedByKeyboard(const QWidget* widget) const { return widget == reached_ && reachedByKeyboard_; }

// Each path returns false: the filter only observes, and the events go on to their widgets.
bool FocusFlags::eventFilter(QObject* watched, QEvent* event) {
    // The focus leaves one widget, then reaches the next, in one move; the
    // style gets a copy of both, which is no widget.
    if (event->type() != QEvent::FocusOut && event->type() != QEvent::FocusIn) return false;
    const auto* widget = qobject_cast<const QWidget*>(watched);
    if (!widget) return false;
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (event->type() == QEvent::FocusOut) {
        // Whether the widget still stood must be noted now, as it tells a real move from a fall
        // when the FocusIn comes.
        leaving_ = Leaving{reason, widget->isVisible() && widget->isEnabled()};
        return false;
    }
    // A widget that hides or is disabled passes the focus on as Tab would,
    // with Tab's reason, while the window may still carry the mark of an
    // earlier Tab.
    const bool fell = leaving_ && leaving_->reason == reason && !leaving_->stood;
    // Cleared so that a later FocusIn with no FocusOut before it is not judged by this one.
    leaving_.reset();
    reached_ = widget;
    // Tab from a visible, enabled button gives true while the window carries the keyboard mark;
    // the same button hiding leaves with Tab's reason but did not stand, so it gives false.
    reachedByKeyboard_ = keyboardReason(reason) && !fell && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
    return false;
}

} // namespace zuvo::app
