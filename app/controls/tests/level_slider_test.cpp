/*
 * Drives a level slider with synthetic mouse, keyboard and accessibility input, then checks the
 * value it holds and the order of the edit events it reports. Fixture starts logging last, after
 * sizing, setting the value and showing the slider, so the log holds what the test itself causes.
 * An edit appears as begin, the new values, then end; pointer input puts a touch in front. Every
 * case but the last uses the range -60 to 12, where one of the 200 usable pixels is worth 0.36.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>

#include "controls/focus_flags.h"
#include "controls/level_slider.h"
#include "edit_log.h"
#include "shell/core/settings.h"

namespace zuvo::app {
namespace {

// A slider whose usable length w is 200 pixels: W = 215.
struct Fixture {
    // The slider is built on settings, and settings on a path inside dir, so these three must keep
    // their order: members are constructed top down and destroyed bottom up.
    QTemporaryDir dir;
    Settings settings{dir.filePath(QStringLiteral("settings.json"))};
    LevelSlider slider;
    EditLog log;
    explicit Fixture(LevelSliderSpec spec, double value) : slider(settings, spec) {
        // The outset is added on both sides, so the face is 215 pixels wide whatever kOutsetPx is.
        // The knob centre can then run from 7.5 to 207.5.
        slider.resize(215 + 2 * Control::kOutsetPx, slider.sizeHint().height());
        slider.setValue(value);
        showActive(&slider);
        log.watch(&slider);
    }
    // Widget point at face x.
    QPoint at(double faceX) const { return QPoint(int(faceX) + Control::kOutsetPx, slider.height() / 2); }
};

LevelSliderSpec range(double lo, double hi, double step, double fine, std::optional<double> def = {}) {
    return {.lo = lo, .hi = hi, .step = step, .fine = fine, .defaultValue = def};
}

TEST(LevelSlider, GeometryMapsTheValueLinearly) {
    Fixture f(range(-60, 12, 0.5, 0.1), -24);
    EXPECT_EQ(f.slider.trackWidthPx(), 215);
    EXPECT_EQ(f.slider.usablePx(), 200);
    // (-24 + 60) / 72 = 0.5, so the knob centre is 7.5 + 0.5 × 200 = 107.5.
    EXPECT_DOUBLE_EQ(f.slider.fraction(), 0.5);
    EXPECT_DOUBLE_EQ(f.slider.knobCentrePx(), 107.5);
    f.slider.setValue(40);
    EXPECT_DOUBLE_EQ(f.slider.fraction(), 1.0) << "above hi draws at the right end";
    EXPECT_EQ(f.slider.value(), 40) << "and is not written back";
    // NaN fails every ordered comparison, so a plain clamp would hand it on to the drawing code;
    // it has to land on a defined place, the left end.
    f.slider.setValue(std::nan(""));
    EXPECT_DOUBLE_EQ(f.slider.fraction(), 0.0);
}

TEST(LevelSlider, DragOnTheKnobIsOneEdit) {
    Fixture f(range(-60, 12, 0.5, 0.1), -24); // knob centre at 107.5
    // Pixel 107 lies on the knob, so the drag counts from the stored value and there is no jump to
    // the pointer.
    QTest::mousePress(&f.slider, Qt::LeftButton, {}, f.at(107));
    moveWith(&f.slider, f.at(108));
    EXPECT_TRUE(f.log.events.isEmpty()) << "under 3 pixels is no drag yet";
    moveWith(&f.slider, f.at(110));
    moveWith(&f.slider, f.at(117));
    QTest::mouseRelease(&f.slider, Qt::LeftButton, {}, f.at(117));
    // 3 px: -24 + 3 × 72 / 200 = -22.92 → -23.0; 10 px: -20.4 → -20.5
    EXPECT_EQ(f.log.take(), QStringList({"touch", "begin", "=-23", "=-20.5", "end"}));
}

TEST(LevelSlider, DragAwayFromTheKnobJumpsToThePointerFirst) {
    Fixture f(range(-60, 12, 0.5, 0.1), -24);
    QTest::mousePress(&f.slider, Qt::LeftButton, {}, f.at(157)); // 50 px right of the knob
    moveWith(&f.slider, f.at(160));
    QTest::mouseRelease(&f.slider, Qt::LeftButton, {}, f.at(160));
    // jump: (157 − 7.5) / 200 = 0.7475 → -6.18 → -6.0; then +3 px → -4.92 → -5.0
    EXPECT_EQ(f.log.take(), QStringList({"touch", "begin", "=-6", "=-5", "end"}));
}

TEST(LevelSlider, AltDragIsTenTimesSlowerAndSnapsToFine) {
    Fixture f(range(-60, 12, 0.5, 0.1), -24);
    QTest::mousePress(&f.slider, Qt::LeftButton, Qt::AltModifier, f.at(107));
    moveWith(&f.slider, f.at(127), Qt::AltModifier);
    QTest::mouseRelease(&f.slider, Qt::LeftButton, Qt::AltModifier, f.at(127));
    // 20 px × 0.1 × 72 / 200 = 0.72 → -23.28 → -23.3
    EXPECT_EQ(f.log.take(), QStringList({"touch", "begin", "=-23.3", "end"}));
}

TEST(LevelSlider, ClickOnlyTouchesAndFocuses) {
    Fixture f(range(-60, 12, 0.5, 0.1), -24);
    // Pixel 30 is far from the knob, yet the value stays at -24: the jump to the pointer waits
    // until a drag begins.
    QTest::mouseClick(&f.slider, Qt::LeftButton, {}, f.at(30));
    EXPECT_EQ(f.log.take(), QStringList({"touch"}));
    EXPECT_EQ(f.slider.value(), -24);
    EXPECT_TRUE(f.slider.hasFocus());
    const QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    EXPECT_EQ(FocusFlags::controlKey(&f.slider, left), ControlKey::back) << "the arrows are the slider's";
}

TEST(LevelSlider, DoubleClickRestoresTheDefaultAsOneEdit) {
    Fixture f(range(-60, 12, 0.5, 0.1, 0.0), -6);
    doubleClick(&f.slider, f.at(30));
    EXPECT_EQ(f.log.take(), QStringList({"touch", "touch", "begin", "=0", "end"}));
    EXPECT_EQ(f.slider.value(), 0);

    // Without a default there is nothing to restore, so no begin or end is reported and the value
    // stays.
    Fixture none(range(-60, 12, 0.5, 0.1), -6);
    doubleClick(&none.slider, none.at(30));
    EXPECT_EQ(none.log.take(), QStringList({"touch"}));
    EXPECT_EQ(none.slider.value(), -6);
}

TEST(LevelSlider, ArrowKeysMoveOneQuantumEach) {
    struct Case {
        double from;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        double to;
        const char* why;
    };
    const Case cases[] = {
        {0.3, Qt::Key_Right, {}, 1.0, "0.8 snapped half away from zero to the step"},
        {0.3, Qt::Key_Right, Qt::AltModifier, 0.4, "fine step with Alt"},
        {0.3, Qt::Key_Left, {}, 0.0, "-0.2 snaps to 0"},
        {12, Qt::Key_Right, {}, 12, "at hi: still one edit, value stays"},
        {-60, Qt::Key_Left, {}, -60, "at lo"},
    };
    for (const Case& c : cases) {
        Fixture f(range(-60, 12, 0.5, 0.1), c.from);
        // This click adds a touch but no begin or end, so the counts below belong to the key press
        // alone.
        QTest::mouseClick(&f.slider, Qt::LeftButton, {}, f.at(30)); // the arrows are the slider's once clicked
        QTest::keyClick(&f.slider, c.key, c.mods);
        EXPECT_DOUBLE_EQ(f.slider.value(), c.to) << c.why;
        EXPECT_EQ(f.log.count("begin"), 1) << c.why;
        EXPECT_EQ(f.log.count("end"), 1) << c.why;
    }
}

TEST(LevelSlider, AccessibilityStepsAndSpokenValue) {
    Fixture f(range(-60, 12, 0.5, 0.1), 0.3);
    f.settings.setText("lang", "ro");
    QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(&f.slider);
    ASSERT_NE(ax, nullptr);
    EXPECT_EQ(ax->role(), QAccessible::Slider);
    EXPECT_EQ(ax->text(QAccessible::Name), "dB") << "the unit when no label is given";
    ax->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    // An arrow key turns the same 0.3 + 0.5 into 1.0; the accessibility action keeps the plain
    // sum, and its log has no touch.
    EXPECT_DOUBLE_EQ(f.slider.value(), 0.8) << "not snapped";
    EXPECT_EQ(f.log.take(), QStringList({"begin", "=0.8", "end"}));
    EXPECT_EQ(ax->text(QAccessible::Value), "0,8 dB");

    f.slider.setValue(-0.04);
    EXPECT_EQ(ax->text(QAccessible::Value), "0,0 dB") << "never a minus zero";
    f.settings.setText("lang", "en");
    f.slider.setValue(-12.5);
    EXPECT_EQ(ax->text(QAccessible::Value), "-12.5 dB") << "the language of the slider's own settings";
}

TEST(LevelSlider, EqualBoundsKeepTheValueAtLo) {
    Fixture f(range(3, 3, 0.5, 0.1), 3);
    // With hi equal to lo, (value - lo) / (hi - lo) would be 0 / 0, so the fraction needs its own
    // answer here.
    EXPECT_DOUBLE_EQ(f.slider.fraction(), 0.0);
    QTest::mousePress(&f.slider, Qt::LeftButton, {}, f.at(100));
    // The 50 pixels are worth 50 × 0 / 200 = 0, so the value cannot leave 3.
    moveWith(&f.slider, f.at(150));
    QTest::mouseRelease(&f.slider, Qt::LeftButton, {}, f.at(150));
    EXPECT_EQ(f.slider.value(), 3);
}

} // namespace
} // namespace zuvo::app
