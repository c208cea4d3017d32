// A fold header from the keyboard: Space and Return toggle its fold once
// while Tab's focus is on it, however long the key is held; a header a
// click focused leaves them to the window's shortcuts.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "controls/tests/edit_log.h"
#include "views/common/tests/view_fixture.h"
#include "views/inspector/parts.h"

using namespace zuvo::app;

TEST(FoldHeader, TheKeyboardTogglesItOnceWhileTheKeyIsHeld) {
    test::ViewFixture f;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* start = new QLineEdit;
    auto* header = new insp::FoldHeader(*f.state, QStringLiteral("sec.test"), QStringLiteral("Level"), false, false);
    layout->addWidget(start);
    layout->addWidget(header);
    showActive(&window);
    const auto key = [&](Qt::Key k, bool repeat) {
        QKeyEvent event(QEvent::KeyPress, k, Qt::NoModifier, k == Qt::Key_Space ? " " : "", repeat);
        QApplication::sendEvent(header, &event);
    };

    start->setFocus();
    QTest::keyClick(start, Qt::Key_Tab);
    ASSERT_TRUE(header->hasFocus());
    const bool open = header->open();
    key(Qt::Key_Space, false);
    for (int i = 0; i < 3; ++i) key(Qt::Key_Space, true); // held down
    EXPECT_NE(header->open(), open) << "held down, it toggled back and forth";
    key(Qt::Key_Return, false);
    EXPECT_EQ(header->open(), open);

    QTest::mouseClick(header, Qt::LeftButton);
    ASSERT_TRUE(header->hasFocus());
    const bool clicked = header->open();
    key(Qt::Key_Space, false);
    key(Qt::Key_Return, false);
    EXPECT_EQ(header->open(), clicked) << "focused by a click, it took the keys";
}
