/*
 * Shows the top-level window under one fixed palette, checks its title, sizes and one painted
 * pixel, then expects the event loop to end with code 0.
 */
#include "shell/base/surface.h"
#include "shell/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

using zuvo::app::MainWindow;

TEST(MainWindow, OpensTitledAtItsMinimumWidthAndQuitsCleanly) {
    MainWindow window;
    zuvo::app::setThemePalette(&window, zuvo::app::palette(zuvo::app::Direction::cabina, false));
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("ZUVO"));
    EXPECT_EQ(window.size(), QSize(1100, 720));
    EXPECT_EQ(window.minimumSize(), QSize(1100, 620));
    EXPECT_EQ(window.grab().toImage().pixelColor(500, 300), QColor(0xF1, 0xEB, 0xDD));

    // Posted before exec() so that it fires once the loop runs; a direct quit() here would have no
    // effect and exec() would not return.
    QTimer::singleShot(0, qApp, &QApplication::quit);
    EXPECT_EQ(QApplication::exec(), 0);
}
