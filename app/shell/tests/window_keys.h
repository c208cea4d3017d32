// Keys and clicks sent to the real main window as the window system sends
// them (through its window, to whatever has the focus), and an engine whose
// renders wait for the editor's cancel.
#pragma once

#include <QApplication>
#include <QFile>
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

// An engine whose renders run until the line "cancel" comes, then end as
// cancelled; its other jobs are the real engine's.
inline QString engineUntilCancel(const QString& path) {
    QFile script(path);
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nif [ \"$1\" = render ]; then read line; exit 130; fi\nexec '" + QByteArray(ZUVO_CLI) +
                 "' \"$@\"\n");
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

} // namespace zuvo::app::test
