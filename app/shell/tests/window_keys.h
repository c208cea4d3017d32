// Keys and clicks sent to the real main window as the window system sends
// them (through its window, to whatever has the focus).
#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace zuvo::app::test {

// Tab, as the editor presses it, until `target` has the focus; at most
// `presses` times.
inline bool tabTo(QWidget* window, QWidget* target, int presses = 400) {
    for (int i = 0; i < presses && QApplication::focusWidget() != target; ++i)
        QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
    return QApplication::focusWidget() == target;
}

// One key pressed and released in `window`.
inline void press(QWidget* window, Qt::Key key) { QTest::keyClick(window->windowHandle(), key); }

// A click of the left button at the middle of `widget`, through its window.
inline void clickThrough(QWidget* widget) {
    QWidget* window = widget->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window, widget->rect().center()));
}

} // namespace zuvo::app::test
