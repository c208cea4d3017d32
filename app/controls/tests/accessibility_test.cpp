// What assistive technologies read of the controls through Qt's interfaces
// (AT-SPI's own): a slider or field tells its number, range and step and
// takes a number set from outside as one edit, a zoom slider the zoom it
// sets rather than its position; a switch reads as a check
// box, checkable also while off, and its toggle action switches it.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <memory>

#include "controls/key_button.h"
#include "controls/level_slider.h"
#include "controls/param_field.h"
#include "controls/pill_switch.h"
#include "controls/step_slider.h"
#include "edit_log.h"
#include "shell/core/settings.h"

namespace zuvo::app {
namespace {

// Runs one sequence over a table of controls: read the number, range and step, set a number beyond
// the range, compare the reported edits, then try again while disabled.
TEST(ControlAccessibility, ValueControlsTellTheirNumberRangeAndStepAndTakeOneAsOneEdit) {
    // The temporary directory keeps the settings file out of the user's own. Both objects are
    // declared ahead of the cases because the level slider lambdas hold settings by reference.
    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("settings.json")));
    struct Case {
        const char* name;
        std::function<std::unique_ptr<Control>(EditLog&)> make;
        double value, lo, hi, step;
        double set;            // set from outside, beyond the range
        // Compared as a whole list, so an extra, absent or misplaced report fails the case.
        QStringList edit;      // the edit it makes
        double shown;          // the number then told
        const char* valueText; // the text then told
    };
    const Case cases[] = {
        {"level slider",
         [&](EditLog& log) {
             auto s = std::make_unique<LevelSlider>(
                 settings, LevelSliderSpec{.lo = -24, .hi = 12, .step = 1, .fine = 0.1, .ax = "Track volume"});
             s->setValue(-6);
             // Watching starts after the starting value is set, so the log holds only what the
             // outside edit causes.
             log.watch(s.get());
             return s;
         },
         -6,
         -24,
         12,
         1,
         40,
         {"begin", "=12", "end"},
         12,
         "12,0 dB"},
        {"zoom slider, moved along the power of two it sets",
         [&](EditLog& log) {
             // The slider works in exponents but tells the power: its 0 to 5 reads as 1 to 32, and
             // its value 1 as 2. Setting 64 would be exponent 6 and is held to 5, so the edit
             // reports 5 while the number told is 32. The step is the distance from 2 to the next
             // quantum, about 0.38.
             auto s = std::make_unique<LevelSlider>(
                 settings, LevelSliderSpec{.lo = 0,
                                           .hi = 5,
                                           .step = 0.25,
                                           .fine = 0.05,
                                           .ax = "Vertical zoom",
                                           .spoken = [](double v, Lang) { return QString::number(std::exp2(v)); },
                                           .powerOfTwo = true});
             s->setValue(1);
             log.watch(s.get());
             return s;
         },
         2,
         1,
         32,
         2 * (std::exp2(0.25) - 1), // one quantum on from ×2
         64,
         {"begin", "=5", "end"},
         32,
         "32"},
        {"parameter field",
         [](EditLog& log) {
             // Goes past the lower end, where the sliders go past the upper one; the field also
             // reports a touch before the edit begins.
             auto f = std::make_unique<ParamField>(
                 ParamFieldSpec{.lo = 0, .hi = 3600, .step = 0.1, .decimals = 2, .unit = "s", .ax = "Fade-in"});
             f->setValue(1.5);
             log.watch(f.get());
             return f;
         },
         1.5,
         0,
         3600,
         0.1,
         -3,
         {"touch", "begin", "=0", "end"},
         0,
         "0,00 s"},
        {"step slider, counted from 1",
         [](EditLog& log) {
             // Index 2 is told as 3. Setting 9 is held to the last position, index 4, told as 5.
             // The list has no begin or end because axSetNumber emits indexEdited alone.
             auto s = std::make_unique<StepSlider>(5, 2);
             log.watch(s.get());
             return s;
         },
         3,
         1,
         5,
         1,
         9,
         {"=4"},
         5,
         "5 / 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the control so that it outlives it: the connected lambdas write into
        // this log.
        EditLog log;
        const std::unique_ptr<Control> control = c.make(log);
        // Qt keeps and frees the interface, so the test must not delete it.
        QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(control.get());
        ASSERT_TRUE(ax);
        EXPECT_EQ(ax->role(), QAccessible::Slider);
        QAccessibleValueInterface* value = ax->valueInterface();
        // An assertion and not an expectation, since the next lines use the pointer. A failure
        // here leaves the whole test, with the later cases not run.
        ASSERT_TRUE(value) << "no Value interface";
        EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), c.value);
        EXPECT_DOUBLE_EQ(value->minimumValue().toDouble(), c.lo);
        EXPECT_DOUBLE_EQ(value->maximumValue().toDouble(), c.hi);
        EXPECT_DOUBLE_EQ(value->minimumStepSize().toDouble(), c.step);

        value->setCurrentValue(c.set);
        // take() also empties the log, so the check on the disabled control below starts from
        // nothing.
        EXPECT_EQ(log.take(), c.edit) << "held to the range, one edit";
        EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), c.shown);
        EXPECT_EQ(ax->text(QAccessible::Value), QString::fromUtf8(c.valueText));

        control->setEnabled(false);
        // In each case the starting value differs from the number now shown, so a set that got
        // through would be a real change and not pass unnoticed.
        value->setCurrentValue(c.value);
        EXPECT_TRUE(log.take().isEmpty()) << "a disabled control takes nothing";
    }

    // Buttons and switches have no number.
    KeyButton button({.label = "OK"});
    // A null value interface is how Qt says that a control has no number.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&button)->valueInterface(), nullptr);
}

// Takes a latching key button and a pill through the same checks while off, then switches both by
// the accessibility action. A plain button follows as the contrast.
TEST(ControlAccessibility, SwitchesReadAsCheckBoxesCheckableWhileOff) {
    KeyButton latch({.label = "M", .toggle = true, .name = "Mute track “Interviu”"});
    PillSwitch pill;
    // Both spies are attached before the actions run, so that no signal is missed.
    QSignalSpy clicks(&latch, &KeyButton::clicked);
    QSignalSpy toggles(&pill, &PillSwitch::toggled);
    for (Control* control : std::initializer_list<Control*>{&latch, &pill}) {
        QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(control);
        ASSERT_TRUE(ax);
        EXPECT_EQ(ax->role(), QAccessible::CheckBox);
        EXPECT_TRUE(ax->state().checkable) << "off, it still says it can be checked";
        EXPECT_FALSE(ax->state().checked);
        const QStringList actions = ax->actionInterface()->actionNames();
        // The two actions exclude each other here: a switch offers toggle and not press, so a
        // screen reader does not announce it as a plain button.
        EXPECT_TRUE(actions.contains(QAccessibleActionInterface::toggleAction()));
        EXPECT_FALSE(actions.contains(QAccessibleActionInterface::pressAction()));
        ax->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    }
    // Without this turn of the event loop both counts below would still be 0.
    QCoreApplication::processEvents(); // the press comes after the call
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(toggles.count(), 1);
    // The latch is set on by hand, while the pill must be checked from its toggle action alone.
    latch.setOn(true);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(&latch)->state().checked);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(&pill)->state().checked);
    // The label is only "M", so this fails if the name were taken from the label.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&latch)->text(QAccessible::Name), "Mute track “Interviu”")
        << "the name says what it does, not its letter";

    // A plain button stays a button, with its press.
    KeyButton plain({.label = "Export"});
    // This pointer is kept and asked again after the spec changes.
    QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(&plain);
    EXPECT_EQ(ax->role(), QAccessible::Button);
    EXPECT_FALSE(ax->state().checkable);
    EXPECT_TRUE(ax->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // A button turned into a switch after it was made reads as one.
    KeyButtonSpec spec = plain.spec();
    spec.toggle = true;
    plain.setSpec(spec);
    // Asked through the interface obtained earlier, so the role has to follow the current spec and
    // not the one the button was made with.
    EXPECT_EQ(ax->role(), QAccessible::CheckBox);
}

} // namespace
} // namespace zuvo::app
