/*
 * Checks how a slider with a fixed number of positions lays out its dots, maps a pointer to a
 * position and reports edits. StepFixture shows the slider and attaches an EditLog, which records
 * a gesture as "begin", "=n" for each written position and "end". Tests act on the slider and then
 * compare log.take(), which also empties the log, so a later take holds just what came after.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QTest>

#include "controls/step_slider.h"
#include "edit_log.h"

namespace zuvo::app {
namespace {

struct StepFixture {
    StepSlider slider;
    EditLog log;
    // faceWidth excludes the margins. The default 215 gives 200 usable pixels, which puts five
    // dots 50 pixels apart.
    StepFixture(int count, int index, int faceWidth = 215) : slider(count, index) {
        slider.resize(faceWidth + 2 * Control::kOutsetPx, slider.sizeHint().height());
        slider.show();
        log.watch(&slider);
    }
    // Mouse positions here are whole pixels, so the fraction is dropped: 82.5 becomes 82 before
    // the margin is added.
    QPoint at(double faceX) const { return QPoint(int(std::floor(faceX)) + Control::kOutsetPx, slider.height() / 2); }
    void press(double faceX) {
        QTest::mousePress(&slider, Qt::LeftButton, {}, at(faceX));
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, at(faceX));
    }
};

TEST(StepSlider, DotsSitAcrossTheUsableLength) {
    StepFixture f(5, 0);
    EXPECT_EQ(f.slider.usablePx(), 200);
    const double expected[] = {7.5, 57.5, 107.5, 157.5, 207.5};
    for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(f.slider.dotX(i), expected[i]);

    StepFixture one(1, 0);
    EXPECT_DOUBLE_EQ(one.slider.dotX(0), 7.5);
    // A 12 pixel face is narrower than the 15 pixels kept free at the ends, so the usable length
    // stops at 1 instead of going negative.
    StepFixture narrow(5, 0, 12);
    EXPECT_EQ(narrow.slider.usablePx(), 1);
}

TEST(StepSlider, PressSelectsThePositionUnderThePointer) {
    struct Case {
        double x;
        int expected;
        const char* why;
    };
    // The dots are at 7.5, 57.5, 107.5 and so on, so 82.5 is the exact middle between positions 1
    // and 2.
    const Case cases[] = {
        {82.5, 2, "exactly half way picks the later"},
        {0, 0, "leading edge"},
        {300, 4, "beyond the trailing edge"},
        {60, 1, "near a dot"},
    };
    for (const Case& c : cases) EXPECT_EQ(StepFixture(5, 0).slider.positionAt(c.x), c.expected) << c.why;

    StepFixture f(5, 0);
    // Built by hand because at() would round 82.5 down to 82, which is nearer to position 1. The
    // release does land on 82, and the log shows that it writes no position of its own.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(82.5 + Control::kOutsetPx, 10), QPointF(), Qt::LeftButton,
                      Qt::LeftButton, {});
    QApplication::sendEvent(&f.slider, &press);
    QTest::mouseRelease(&f.slider, Qt::LeftButton, {}, f.at(82.5));
    EXPECT_EQ(f.log.take(), QStringList({"begin", "=2", "end"}));
}

TEST(StepSlider, ClickOnTheCurrentDotWritesNothing) {
    StepFixture f(5, 1);
    f.press(57.5);
    EXPECT_EQ(f.log.take(), QStringList({"begin", "end"}));
    StepFixture one(1, 0);
    one.press(150);
    EXPECT_EQ(one.log.take(), QStringList({"begin", "end"})) << "one position: always 0";
}

TEST(StepSlider, SlowDragWritesEachPositionOnceBetweenOneBeginAndEnd) {
    StepFixture f(5, 0);
    QTest::mousePress(&f.slider, Qt::LeftButton, {}, f.at(7.5));
    // Moves come every 5 pixels, so about ten fall on each position; the writes are due at 33, 83,
    // 133 and 183, the first moves past each midpoint.
    for (int x = 8; x <= 208; x += 5) moveWith(&f.slider, f.at(x));
    QTest::mouseRelease(&f.slider, Qt::LeftButton, {}, f.at(208));
    EXPECT_EQ(f.log.take(), QStringList({"begin", "=1", "=2", "=3", "=4", "end"}));
}

TEST(StepSlider, AccessibilityValueAndSteps) {
    StepFixture f(5, 2);
    QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(&f.slider);
    ASSERT_NE(ax, nullptr);
    EXPECT_EQ(ax->text(QAccessible::Value), "3 / 5");
    // Setting the index from code leaves no log entry: the take below finds just the one from the
    // increase.
    f.slider.setIndex(4);
    ax->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(f.slider.index(), 4);
    EXPECT_EQ(f.log.take(), QStringList({"=4"})) << "written even when clamped, no begin or end";
    ax->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(f.log.take(), QStringList({"=3"}));
}

} // namespace
} // namespace zuvo::app
