// Settings, the shortcuts window and the detached video window open over
// the main window, centred on it and within its screen, wherever the main
// window stands (run under xvfb-run).
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "model/video_part.h"
#include "shell/settings_window.h"
#include "shell/shortcuts_window.h"
#include "shell/tests/real_window.h"
#include "video/monitor/tests/video_fixtures.h"
#include "video/monitor/video_monitor.h"
#include "views/video/video_window.h"

using namespace zuvo::app;
using zuvo::app::test::RealWindow;

// Runs each of three windows through one open, measure and close cycle for every position of the
// main window. Two tables drive it: one holds the functions that open and close a window, the
// other the main window's rectangles. The main window is moved first, then each window is opened,
// waited for until exposed, compared with the screen and the main window's centre, and closed
// before the next one opens.
TEST_F(RealWindow, SettingsShortcutsAndTheVideoWindowOpenOverTheMainWindow) {
    start();
    VideoMonitor& monitor = model->videoPart().monitor();
    monitor.restore(VideoRef{test::patternClip(), 0});
    const auto videoWindow = []() -> QWidget* {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<DetachedVideoWindow*>(w)) return w;
        return nullptr;
    };
    const struct {
        const char* name;
        std::function<QWidget*()> open;
        // The video window is closed by docking the monitor again, so the next round's switch to
        // detached is a real change of mode.
        std::function<void(QWidget*)> close;
    } windows[] = {
        {"settings", [&] { return app->openSettings(), static_cast<QWidget*>(app->settingsWindow()); },
         [](QWidget* w) { w->close(); }},
        {"shortcuts", [&] { return app->openShortcuts(), static_cast<QWidget*>(app->shortcutsWindow()); },
         [](QWidget* w) { w->close(); }},
        {"video",
         [&] {
             monitor.setMode(VideoMode::Detached);
             return videoWindow();
         },
         [&](QWidget*) { monitor.setMode(VideoMode::Docked); }},
    };
    const QRect screen = window()->screen()->availableGeometry();
    // QRect's right and bottom are inclusive, hence 1099 and 719: on a 1280 × 800 area at 0,0 the
    // corner is 1279,799, the window starts at 180,80 and ends exactly on the corner.
    const struct {
        const char* where;
        QRect main;
    } places[] = {
        {"in the middle", QRect(QPoint(200, 150), QSize(1100, 720))},
        {"at the screen's bottom right", QRect(screen.bottomRight() - QPoint(1099, 719), QSize(1100, 720))},
        {"maximised", screen},
    };
    for (const auto& place : places) {
        window()->setGeometry(place.main);
        QTest::qWait(100);
        for (const auto& w : windows) {
            SCOPED_TRACE(std::string(w.name) + " " + place.where);
            QWidget* opened = w.open();
            ASSERT_TRUE(opened);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(opened));
            const QRect frame = opened->frameGeometry();
            EXPECT_TRUE(screen.contains(frame)) << "off the screen";
            // Centred on the main window, as far as the screen lets it be.
            const QPoint want = window()->frameGeometry().center();
            // The bounds are the centres of a frame touching either edge: 600 px wide on 0 to 1279
            // gives 300 to 979. Two pixels of slack absorb integer halving, as that frame at the
            // left edge has its centre at 299. std::clamp needs lo no greater than hi, so the
            // frame must fit the screen.
            const auto near = [](int got, int wanted, int lo, int hi) {
                return std::abs(got - std::clamp(wanted, lo, hi)) <= 2;
            };
            EXPECT_TRUE(near(frame.center().x(), want.x(), screen.left() + frame.width() / 2,
                             screen.right() - frame.width() / 2))
                << frame.center().x() << " for " << want.x();
            EXPECT_TRUE(near(frame.center().y(), want.y(), screen.top() + frame.height() / 2,
                             screen.bottom() - frame.height() / 2))
                << frame.center().y() << " for " << want.y();
            w.close(opened);
            QTest::qWait(50);
        }
    }
}
