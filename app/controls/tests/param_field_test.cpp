/*
 * Exercises a numeric field that is dragged like a slider and, on a plain click, opens a text
 * editor in place. Each gesture is checked through the field's value, its editing and warning
 * states, and the events in the log. A drag or an accepted entry is reported as touch, begin, the
 * new value, end; a refused or cancelled entry reports nothing. The shared focus flag has to
 * follow the editor, on while it is open and off once it closes.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "controls/focus_flags.h"
#include "controls/param_field.h"
#include "edit_log.h"

namespace zuvo::app {
namespace {

// The range spans 72, so a drag is worth 0.36 per pixel, or 0.036 with Alt.
ParamFieldSpec gainSpec(Lang lang = Lang::en) {
    return {.lo = -60, .hi = 12, .step = 0.5, .fine = 0.1, .decimals = 1, .unit = "dB", .lang = lang, .widthPx = 90};
}

// A field in a window beside a second focusable widget, so the editor can lose the focus.
struct ParamFixture {
    // Members are destroyed in reverse order, so with the log declared first the window and its
    // child widgets go while the log they report to still exists.
    EditLog log; // outlives the window
    QWidget window;
    ParamField* field;
    QLineEdit* other;
    ParamFixture(ParamFieldSpec spec, double value) {
        auto* layout = new QVBoxLayout(&window);
        // The layout gives both widgets to the window as children, and the window deletes them;
        // field and other must not be deleted here.
        field = new ParamField(spec);
        other = new QLineEdit;
        layout->addWidget(field);
        layout->addWidget(other);
        field->setValue(value);
        showActive(&window);
        log.watch(field);
    }
    // Takes the middle of the text and not of the field, because the empty part beside the text
    // ignores the pointer.
    QPoint onText() const { return field->textRect().center(); }
    // Opens the editor by a click and replaces its text without committing. The click leaves a
    // touch in the log, so callers empty the log before the step they want to check.
    void type(const QString& text) {
        QTest::mouseClick(field, Qt::LeftButton, {}, onText());
        EXPECT_TRUE(field->editing());
        field->editor()->selectAll();
        field->editor()->insert(text); // keyClicks takes only ASCII
    }
};

TEST(ParamField, DisplayTextSignAndLocale) {
    struct Case {
        double value;
        bool sign;
        Lang lang;
        const char* text;
    };
    // The sign is chosen after rounding: -0.04 becomes 0.0 and gets neither minus nor plus even
    // with showSign, while 0.06 becomes +0.1.
    const Case cases[] = {
        {-0.04, false, Lang::en, "0.0 dB"}, {-0.04, false, Lang::ro, "0,0 dB"}, {-0.04, true, Lang::en, "0.0 dB"},
        {0.06, true, Lang::en, "+0.1 dB"},  {-3.25, true, Lang::es, "-3,3 dB"}, {12, true, Lang::ro, "+12,0 dB"},
    };
    for (const Case& c : cases) {
        ParamFieldSpec spec = gainSpec(c.lang);
        spec.showSign = c.sign;
        ParamField field(spec);
        field.setValue(c.value);
        EXPECT_EQ(field.displayText(), QString::fromUtf8(c.text));
    }
    ParamFieldSpec noUnit = gainSpec();
    noUnit.unit = "";
    ParamField field(noUnit);
    EXPECT_EQ(field.displayText(), "0.0 ") << "the space stays without a unit";
    ParamFieldSpec ratio = gainSpec(Lang::ro);
    ratio.unit = ":1";
    ParamField compression(ratio);
    compression.setValue(2.5);
    EXPECT_EQ(compression.displayText(), "2,5:1") << "a ratio follows its number";
    EXPECT_EQ(compression.axValue(), "2,5:1");
}

TEST(ParamField, DragSweepsTheRangeOver200Pixels) {
    struct Case {
        double dx;
        Qt::KeyboardModifiers mods;
        double expected;
        const char* why;
    };
    // The first case runs 120 × 0.36 = 43.2 past -24, which is beyond hi. With Alt the same way is
    // worth 4.32, so -19.68 goes to -19.7 on the 0.1 grid.
    const Case cases[] = {
        {120, {}, 12, "19.2 clamped to hi"},
        {120, Qt::AltModifier, -19.7, "-24 + 4.32, fine grid"},
        {100, Qt::AltModifier, -20.4, "-24 + 3.6"},
        {-10, {}, -27.5, "-24 - 3.6 = -27.6, step grid"},
    };
    for (const Case& c : cases) {
        ParamFixture f(gainSpec(), -24);
        const QPoint start = f.onText();
        // Ten steps of 12 pixels with Alt are worth 0.432 each. Snapping the running value every
        // time would keep 0.4 per step and end at -20.0 instead of -19.7.
        QTest::mousePress(f.field, Qt::LeftButton, c.mods, start);
        // Small steps: the unsnapped sum still adds up.
        for (int i = 1; i <= 10; ++i) moveWith(f.field, start + QPoint(int(c.dx * i / 10), 0), c.mods);
        QTest::mouseRelease(f.field, Qt::LeftButton, c.mods, start + QPoint(int(c.dx), 0));
        EXPECT_DOUBLE_EQ(f.field->value(), c.expected) << c.why;
        EXPECT_EQ(f.log.events.first(), "touch") << c.why;
        EXPECT_EQ(f.log.count("begin"), 1) << c.why;
        EXPECT_EQ(f.log.count("end"), 1) << c.why;
        EXPECT_EQ(f.log.events.last(), "end") << c.why;
        EXPECT_FALSE(f.field->editing());
    }
}

TEST(ParamField, ShortMovementIsAClickThatOpensTheEditor) {
    ParamFixture f(gainSpec(Lang::ro), -3.25);
    const QPoint start = f.onText();
    QTest::mousePress(f.field, Qt::LeftButton, {}, start);
    // Two pixels are still too few for a drag, so the release counts as a click and opens the
    // editor.
    moveWith(f.field, start + QPoint(2, 0));
    QTest::mouseRelease(f.field, Qt::LeftButton, {}, start + QPoint(2, 0));
    EXPECT_EQ(f.log.take(), QStringList({"touch"}));
    ASSERT_TRUE(f.field->editing());
    EXPECT_EQ(f.field->editor()->text(), "-3,3") << "number text without unit";
    EXPECT_TRUE(f.field->editor()->hasFocus());
    EXPECT_TRUE(FocusFlags::shared().textEditing());
    EXPECT_EQ(f.field->editor()->toolTip(),
              QString::fromUtf8("Enter confirmă, Esc anulează. Interval -60,0 … 12,0 dB"));
    QTest::keyClick(f.field->editor(), Qt::Key_Escape);
    EXPECT_FALSE(FocusFlags::shared().textEditing());
}

TEST(ParamField, EnterOnTheStartingTextStoresTheShownNumber) {
    ParamFixture f(gainSpec(), 3.456);
    // The editor opens with the rounded text 3.5, and Enter reads that text back, so the hidden
    // digits of 3.456 are lost even though nothing was typed.
    QTest::mouseClick(f.field, Qt::LeftButton, {}, f.onText());
    f.log.take();
    QTest::keyClick(f.field->editor(), Qt::Key_Return);
    EXPECT_FALSE(f.field->editing());
    EXPECT_EQ(f.log.take(), QStringList({"touch", "begin", "=3.5", "end"}));
}

TEST(ParamField, TypedValuesReadByLanguageAndClamped) {
    struct Case {
        Lang lang;
        const char* typed;
        double expected;
        // Left out of a row, this is a null pointer, which means the typed number was inside the
        // range.
        const char* held; // the report after the edit, when held to the range
    };
    // Typed numbers are held to the range but not snapped: 3.25 stays 3.25 although the step is
    // 0.5 and one decimal is shown.
    const Case cases[] = {
        {Lang::ro, "-12,5", -12.5},        {Lang::es, "-12,5", -12.5},      {Lang::en, "-12.5", -12.5},
        {Lang::en, "12,5 dB", 12, "12.5"}, {Lang::ro, "3.25", 3.25},        {Lang::en, "\u22126 dB", -6},
        {Lang::en, "999", 12, "999"},      {Lang::ro, "-100", -60, "-100"},
    };
    for (const Case& c : cases) {
        ParamFixture f(gainSpec(c.lang), 0);
        f.type(QString::fromUtf8(c.typed));
        f.log.take();
        QTest::keyClick(f.field->editor(), Qt::Key_Return);
        EXPECT_DOUBLE_EQ(f.field->value(), c.expected) << c.typed;
        EXPECT_EQ(f.log.events.first(), "touch") << c.typed;
        // The held report comes after end and carries the number as typed: 12.5 is stored as 12
        // and then reported as "held 12.5".
        EXPECT_EQ(f.log.events.last(), c.held ? "held " + QString::fromLatin1(c.held) : "end") << c.typed;
        EXPECT_EQ(f.log.count("end"), 1) << c.typed;
        EXPECT_FALSE(f.field->bad());
    }
}

TEST(ParamField, TextThatIsNotANumberKeepsTheValueInTheWarningColour) {
    ParamFixture f(gainSpec(Lang::ro), -6);
    f.type("abc");
    f.log.take();
    QTest::keyClick(f.field->editor(), Qt::Key_Return);
    // A refused text is no edit at all: not even a touch is logged.
    EXPECT_TRUE(f.log.events.isEmpty());
    EXPECT_EQ(f.field->value(), -6);
    EXPECT_TRUE(f.field->bad());
    f.field->setValue(-3);
    EXPECT_TRUE(f.field->bad()) << "a change from elsewhere leaves the warning";
    QTest::mouseClick(f.field, Qt::LeftButton, {}, f.onText());
    EXPECT_FALSE(f.field->bad()) << "cleared by the next click that opens the editor";
}

TEST(ParamField, EscapeDropsTheEntryAndLeavingCommitsIt) {
    ParamFixture f(gainSpec(), -6);
    f.type("4");
    f.log.take();
    QTest::keyClick(f.field->editor(), Qt::Key_Escape);
    EXPECT_FALSE(f.field->editing());
    EXPECT_EQ(f.field->value(), -6);
    EXPECT_TRUE(f.log.events.isEmpty());

    f.type("4");
    f.log.take();
    // Moving the focus away commits just as Enter does, with the same four events. This needs an
    // active window, which the fixture arranges with showActive.
    f.other->setFocus();
    EXPECT_FALSE(f.field->editing());
    EXPECT_EQ(f.log.take(), QStringList({"touch", "begin", "=4", "end"}));
    EXPECT_FALSE(FocusFlags::shared().textEditing());
}

TEST(ParamField, AccessibilityValueHasNoSignAndStepsAreEdits) {
    ParamFieldSpec spec = gainSpec();
    spec.showSign = true;
    spec.ax = "Gain";
    ParamField field(spec);
    EditLog log;
    log.watch(&field);
    field.setValue(11.8);
    QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(&field);
    ASSERT_NE(ax, nullptr);
    EXPECT_EQ(ax->text(QAccessible::Name), "Gain");
    // The spoken value leaves out the plus even though showSign is set.
    EXPECT_EQ(ax->text(QAccessible::Value), "11.8 dB");
    ax->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    // 11.8 + 0.5 = 12.3 is cut to 12. The log was already watching when setValue(11.8) ran, and no
    // event for it appears: setting the value from code is not an edit.
    EXPECT_EQ(log.take(), QStringList({"touch", "begin", "=12", "end"})) << "clamped to hi, not snapped";
}

TEST(ParamField, HelpByLanguageAndTheResizeCursorOverTheText) {
    struct Case {
        Lang lang;
        const char* help;
    };
    const Case cases[] = {
        {Lang::ro, "Trage pentru reglaj (Alt = fin); clic pentru a scrie valoarea"},
        {Lang::en, "Drag to adjust (Alt = fine); click to type a value"},
        {Lang::es, "Arrastra para ajustar (Alt = fino); clic para escribir un valor"},
    };
    for (const Case& c : cases) EXPECT_EQ(ParamField(gainSpec(c.lang)).toolTip(), QString::fromUtf8(c.help));

    ParamFixture f(gainSpec(), 0);
    moveWith(f.field, f.onText(), {});
    EXPECT_EQ(f.field->cursor().shape(), Qt::SizeHorCursor);
}

TEST(ParamField, OnlyTheTextTakesThePointer) {
    ParamFixture f(gainSpec(), 0);
    // x = 2 is inside the 90-pixel field but outside the short text, so the click neither opens
    // the editor nor logs a touch.
    QTest::mouseClick(f.field, Qt::LeftButton, {}, QPoint(2, f.field->height() / 2));
    EXPECT_FALSE(f.field->editing()) << "the empty part beside a short text";
    EXPECT_TRUE(f.log.events.isEmpty());
}

} // namespace
} // namespace zuvo::app
