// Records a control's edit reports in order: "touch", "begin", "end",
// "=value" and "held typed", so a test compares one gesture's whole
// sequence at once.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QObject>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <utility>

namespace zuvo::app {

struct EditLog {
    QStringList events;

    template <class C>
    void watch(C* control) {
        if constexpr (requires { &C::touched; }) QObject::connect(control, &C::touched, [this] { events << "touch"; });
        QObject::connect(control, &C::began, [this] { events << "begin"; });
        QObject::connect(control, &C::ended, [this] { events << "end"; });
        if constexpr (requires { &C::valueEdited; })
            QObject::connect(control, &C::valueEdited, [this](double v) { events << "=" + QString::number(v); });
        if constexpr (requires { &C::bounded; })
            QObject::connect(control, &C::bounded, [this](double v) { events << "held " + QString::number(v); });
        if constexpr (requires { &C::indexEdited; })
            QObject::connect(control, &C::indexEdited, [this](int i) { events << "=" + QString::number(i); });
    }

    QStringList take() { return std::exchange(events, {}); }
    int count(const QString& event) const { return int(events.count(event)); }
};

// A drag movement with the left button held and the given modifiers
// (QTest's own moves carry none).
inline void moveWith(QWidget* widget, QPoint at, Qt::KeyboardModifiers modifiers = {}) {
    QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, modifiers);
    QApplication::sendEvent(widget, &move);
}

// A real double click as widgets receive it: press, release, double-click
// press, release (QTest's own sends only the double-click press).
inline void doubleClick(QWidget* widget, QPoint at) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
}

// Shows a top-level widget and makes it the active window, so that it can
// take the keyboard focus.
inline void showActive(QWidget* window) {
    window->show();
    QApplication::setActiveWindow(window);
    (void)QTest::qWaitForWindowActive(window);
}

// A value typed into a parameter field as the editor does: a click on its
// number, the text over the old one, Return.
template <class Field>
void typeInto(Field* field, const QString& text) {
    QTest::mouseClick(field, Qt::LeftButton, {}, field->textRect().center());
    ASSERT_TRUE(field->editor());
    field->editor()->selectAll();
    QTest::keyClicks(field->editor(), text);
    QTest::keyClick(field->editor(), Qt::Key_Return);
}

// A click delivered to the child widget under `at` (QTest delivers to the
// widget it is given).
inline void clickAt(QWidget* widget, QPoint at) {
    QWidget* target = widget->childAt(at);
    if (!target) target = widget;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(widget, at));
}

} // namespace zuvo::app
