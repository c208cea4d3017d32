// The main window: its size, its content under the menu bar, the
// application appearance it applies, and F10.
#include "views/main_window/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include "../../common/tests/view_fixture.h"
#include "views/common/appearance.h"
#include "views/main_window/content_view.h"

using namespace zuvo::app;
using zuvo::app::test::ViewFixture;

TEST(MainWindow, OpensTitledAtItsMinimumWidthAndQuitsCleanly) {
    ViewFixture f;
    f.settings.setText("direction", "cabina");
    f.settings.setText("appearance", "light");
    MainWindow window(*f.model, f.settings, f.system);
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("ZUVO"));
    EXPECT_EQ(window.size(), QSize(1100, 720));
    EXPECT_EQ(window.minimumSize(), QSize(1100, 620));
    EXPECT_EQ(window.centralWidget(), window.content());
    EXPECT_EQ(window.grab().toImage().pixelColor(300, 300), QColor(0xF1, 0xEB, 0xDD));

    QTimer::singleShot(0, qApp, &QApplication::quit);
    EXPECT_EQ(QApplication::exec(), 0);
}

TEST(MainWindow, AppliesTheAppearanceWhenShownAndOnEveryChange) {
    ViewFixture f;
    f.settings.setText("appearance", "dark");
    QApplication::setPalette(qtPalette(palette(Direction::console, false)));
    MainWindow window(*f.model, f.settings, f.system);
    EXPECT_NE(QApplication::palette().color(QPalette::Window), palette(Direction::console, true).bg)
        << "nothing before the window shows";
    window.show();
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), palette(Direction::console, true).bg);
    f.settings.setText("appearance", "light");
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), palette(Direction::console, false).bg);
    f.settings.setText("appearance", "dark");
    f.settings.setText("appearance", "system"); // no portal here: light
    EXPECT_EQ(QApplication::palette(), qtPalette(palette(Direction::console, false)));
}

TEST(MainWindow, F10OpensTheFirstMenu) {
    ViewFixture f;
    MainWindow window(*f.model, f.settings, f.system);
    QMenu* file = window.menuBar()->addMenu("&File");
    file->addAction("Quit");
    window.menuBar()->addMenu("&Edit");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::keyClick(&window, Qt::Key_F10);
    EXPECT_EQ(window.menuBar()->activeAction(), file->menuAction());
}

TEST(MainWindow, GrabsOfTheEmptyWindowInBothStylesAndSchemes) {
    for (const char* direction : {"console", "cabina"})
        for (const char* scheme : {"light", "dark"}) {
            ViewFixture f;
            f.settings.setText("lang", "en");
            f.settings.setText("direction", direction);
            f.settings.setText("appearance", scheme);
            ContentView view(*f.state);
            const QImage image = view.renderImage(QSize(1180, 700), 1);
            zuvo::app::test::saveArtefact(image, QStringLiteral("content_empty_%1_%2").arg(direction, scheme));
            EXPECT_EQ(image.pixelColor(600, 400), f.state->pal().bg);
        }
}
