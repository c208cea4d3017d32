// The main window: its size, its content under the menu bar, the
// application appearance it applies, F10, and the status bar's notice in it.
#include "views/main_window/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include "../../common/tests/view_fixture.h"
#include "views/common/appearance.h"
#include "views/common/window_texts.h"
#include "views/main_window/content_view.h"
#include "views/main_window/status_bar.h"

using namespace zuvo::app;
using zuvo::app::test::ViewFixture;

// The stored direction and scheme are set before the window is built, so the pixel check covers
// reading them at the start, not a later change.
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

    // The quit is queued because it would have no effect before exec() runs. The zero timer fires
    // on the loop's first turn, and exec() then returns 0.
    QTimer::singleShot(0, qApp, &QApplication::quit);
    EXPECT_EQ(QApplication::exec(), 0);
}

TEST(MainWindow, AppliesTheAppearanceWhenShownAndOnEveryChange) {
    ViewFixture f;
    f.settings.setText("appearance", "dark");
    // The palette belongs to the whole application and may be left over from an earlier test.
    // Starting from light means a dark one can come only from this window.
    QApplication::setPalette(qtPalette(palette(Direction::console, false)));
    MainWindow window(*f.model, f.settings, f.system);
    EXPECT_NE(QApplication::palette().color(QPalette::Window), palette(Direction::console, true).bg)
        << "nothing before the window shows";
    window.show();
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), palette(Direction::console, true).bg);
    f.settings.setText("appearance", "light");
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), palette(Direction::console, false).bg);
    // Going through dark first makes the last step a real change: had the scheme stayed light, the
    // check below would pass even if "system" were ignored.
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
    // The key goes to the window itself and not to the menu bar, so the window must be on screen
    // before it is sent.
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
            // The view is never shown: renderImage lays it out and paints it at the given size.
            // The pixel checked lies in the empty middle, left of the inspector, where only the
            // background is drawn.
            ContentView view(*f.state);
            const QImage image = view.renderImage(QSize(1180, 700), 1);
            zuvo::app::test::saveArtefact(image, QStringLiteral("content_empty_%1_%2").arg(direction, scheme));
            EXPECT_EQ(image.pixelColor(600, 400), f.state->pal().bg);
        }
}

namespace {

// The texts a button painted, in order.
struct PaintedTexts : QObject {
    // An event filter runs before its target handles the event, so each entry is the text as it
    // stands when a paint begins. A notice first painted short and then widened would leave the
    // short text at the front of the list. Destroying the recorder takes the filter off again, so
    // every notice starts with an empty list.
    explicit PaintedTexts(TextButton* button) : button(button) { button->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == button && event->type() == QEvent::Paint) texts.push_back(button->shownText().toStdString());
        // False passes the event on, so the button still paints.
        return false;
    }
    TextButton* button;
    std::vector<std::string> texts;
};

} // namespace

// A notice shows whole on the first paint after it is set, in every
// language, whether it replaces the ready line or another notice; one too
// long for the bar is shortened to the room the bar gives it and shows whole
// again when the window grows.
TEST(MainWindow, TheStatusNoticeTakesItsRoomOnTheFirstPaint) {
    ViewFixture f;
    MainWindow window(*f.model, f.settings, f.system);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_EQ(window.size(), QSize(1100, 720));
    StatusBar* bar = window.content()->statusBar();
    TextButton* button = bar->noticeButton();
    // One turn of the event loop, which has to be enough for both the new layout and the paint.
    const auto firstPaint = [] { QCoreApplication::processEvents(); };
    const Notice opened{K::projectOpened, "harbour.zuvo"};
    const Notice failedSave{K::errSave, "/home/editor/Proiecte/Interviu Maria Popescu/sesiune.zuvo"};
    for (const Lang lang : {Lang::ro, Lang::en, Lang::es}) {
        f.settings.setText("lang", rawValue(lang));
        firstPaint();
        // The order covers three changes: a long notice over the ready line, a short one over a
        // long one, and a long one over a short one, where the button has to grow.
        for (const Notice& n : {failedSave, opened, failedSave}) {
            const std::string why = rawValue(lang).toStdString() + " " + n.extra.toStdString();
            PaintedTexts painted(button);
            f.model->setNotice(n);
            firstPaint();
            ASSERT_FALSE(painted.texts.empty()) << why;
            EXPECT_EQ(painted.texts.front(), ("✕ " + noticeText(n, lang)).toStdString()) << why;
            // The text after the turn must equal the first one painted, so nothing was corrected
            // in between.
            EXPECT_EQ(button->shownText().toStdString(), painted.texts.front()) << why;
        }
        // Brings the ready line back, so the next language starts from it too.
        f.model->setNotice(std::nullopt);
        firstPaint();
    }

    f.settings.setText("lang", "en");
    const QFontMetrics metrics(button->font());
    Notice longer{K::errSave, "/home/editor/"};
    // Captures the notice by reference, so the loop below sees the text grow with each folder
    // added. It stops at 1400 px, more than the 1100 px window can hold, whatever the font's
    // width.
    const auto full = [&] { return "✕ " + noticeText(longer, Lang::en); };
    while (metrics.horizontalAdvance(full()) < 1400) longer.extra += "Interviuri/";
    // Added last, so the shortened text can be checked for keeping the end of the path.
    longer.extra += "sesiune.zuvo";
    f.model->setNotice(longer);
    firstPaint();
    // Checks from both sides: the text must fit the button, and it must also fill the room to
    // within three average characters, so cutting off more than needed fails as well.
    const auto shortenedToItsRoom = [&](const std::string& why) {
        const QString shown = button->shownText();
        EXPECT_TRUE(shown.startsWith("✕ ") && shown.contains("…") && shown.endsWith(".zuvo")) << why;
        EXPECT_LE(metrics.horizontalAdvance(shown), button->width()) << why;
        // the room between the bar's start and the version, less the gaps
        const int room = bar->versionLabel()->geometry().left() - button->geometry().left() - 2 * 14;
        EXPECT_GE(button->width(), room) << why;
        EXPECT_GT(metrics.horizontalAdvance(shown), room - 3 * metrics.averageCharWidth()) << why;
    };
    shortenedToItsRoom("opening size");
    // The text's own width plus 400 px for the rest of the bar, so nothing needs shortening.
    window.resize(metrics.horizontalAdvance(full()) + 400, 720);
    firstPaint();
    EXPECT_EQ(button->shownText().toStdString(), full().toStdString()) << "grown";
    window.resize(1100, 720);
    firstPaint();
    // Shrinking must shorten the text anew, not keep the whole one from the wide window.
    shortenedToItsRoom("back to the opening size");
}
