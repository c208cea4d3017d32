/*
 * Tests a push button from its pure parts to its behaviour in a window. The first tests call
 * static functions with a spec and a palette, so colours and widths are checked without showing a
 * widget; the wrapping test then compares size hints with widths measured in the same font. The
 * later ones drive real buttons through accessibility, mouse and keyboard, and count the clicks
 * that come out. The focus test is one long sequence in which each step starts from the focus the
 * step before it left.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "controls/icons.h"
#include "controls/key_button.h"
#include "controls/segmented.h"
#include "controls/tests/edit_log.h"
#include "shell/theme/surface.h"

namespace zuvo::app {
namespace {

TEST(KeyButton, TextColourByPaletteAndState) {
    const Palette flat = palette(Direction::console, false);
    const Palette raised = palette(Direction::cabina, false);
    const QColor darkTint(20, 40, 120), lightTint(250, 240, 120);
    struct Case {
        const char* name;
        KeyButtonSpec spec;
        // A reference, so both palettes have to outlive the table.
        const Palette& p;
        QColor expected;
    };
    // The rows fix which part of a spec wins. On a flat face being on beats being prominent, and
    // the text stays ordinary. On a raised face the lightness of the tint decides between white
    // and onAccent, and a tint has no effect while the button rests.
    const Case cases[] = {
        {"flat, on: ordinary text", {.on = true}, flat, flat.text},
        {"flat, prominent: onAccent", {.prominent = true}, flat, flat.onAccent},
        {"flat, on and prominent: text", {.on = true, .prominent = true}, flat, flat.text},
        {"flat, resting", {}, flat, flat.text},
        {"raised, on, dark tint: white", {.on = true, .tint = darkTint}, raised, Qt::white},
        {"raised, on, light tint: onAccent", {.on = true, .tint = lightTint}, raised, raised.onAccent},
        {"raised, on, no tint: onAccent", {.on = true}, raised, raised.onAccent},
        {"raised, prominent, dark tint: white", {.tint = darkTint, .prominent = true}, raised, Qt::white},
        {"raised, resting", {.tint = darkTint}, raised, raised.text},
    };
    for (const Case& c : cases) EXPECT_EQ(KeyButton::textColor(c.spec, c.p), c.expected) << c.name;
}

TEST(KeyButton, RadiusHeightAndWidth) {
    // A copy that can be changed, so the corner can be set to values on both sides of the minimum:
    // 8 gives 6, while 4 stops at 3.
    Palette p = palette(Direction::cabina, false);
    p.cornerPx = 4;
    EXPECT_EQ(KeyButton::radiusPx(p), 3) << "minimum radius";
    p.cornerPx = 8;
    EXPECT_EQ(KeyButton::radiusPx(p), 6);
    EXPECT_EQ(KeyButton::heightPx(true), 22);
    EXPECT_EQ(KeyButton::heightPx(false), 26);

    const double symbol = Icons::boxPx(12);
    EXPECT_EQ(KeyButton::faceWidthPx({.icon = "xmark"}), symbol + 12) << "6 on each side";
    // The minimum applies to the face, without the room for the focus ring, and it replaces the
    // natural width instead of adding to it.
    EXPECT_EQ(KeyButton::faceWidthPx({.icon = "xmark", .minWidthPx = 40}), 40);
    EXPECT_GT(KeyButton::faceWidthPx({.label = "Import audio"}), 18 + 50) << "9 on each side, full text";
    KeyButton button({.label = "Import audio", .compact = true});
    EXPECT_EQ(button.sizeHint().height(), 22 + 2 * Control::kOutsetPx);
}

// A wrapping label breaks between words when the room is short and the face
// grows a line for each; it never gets narrower than its longest word.
TEST(KeyButton, AWrappingLabelBreaksBetweenWordsAndGrows) {
    const QString label = "Take track names from Resolve…";
    KeyButton plain({.label = label, .minWidthPx = 110, .compact = true});
    EXPECT_EQ(plain.minimumSizeHint(), plain.sizeHint()) << "a plain label keeps its one line";
    EXPECT_FALSE(plain.hasHeightForWidth());

    KeyButton wraps({.label = label, .minWidthPx = 110, .compact = true, .wrap = true});
    // The same font as a compact button uses, so the expected widths below are measured as the
    // button measures them.
    const QFontMetricsF fm(Control::controlFont(true));
    const int outsets = 2 * Control::kOutsetPx;
    EXPECT_EQ(wraps.sizeHint(), plain.sizeHint()) << "one line while it fits";
    // Here minWidthPx is the larger limit. The next button has none, so its longest word decides,
    // rounded up, plus 9 on each side and the outsets.
    EXPECT_EQ(wraps.minimumSizeHint().width(), 110 + outsets) << "no narrower than minWidthPx";
    KeyButton longWord({.label = "Resolve… Resolve…", .compact = true, .wrap = true});
    EXPECT_EQ(longWord.minimumSizeHint().width(), int(std::ceil(fm.horizontalAdvance("Resolve…"))) + 18 + outsets);

    const int oneLine = 22 + outsets;
    const int lineH = int(std::ceil(fm.lineSpacing()));
    EXPECT_EQ(wraps.heightForWidth(wraps.sizeHint().width()), oneLine);
    // Just wide enough for the first four words, which leaves the last one for a second line. The
    // 2 extra pixels make up for the cut fraction, so that rounding cannot push "from" down as
    // well.
    const int twoLines = wraps.heightForWidth(int(fm.horizontalAdvance("Take track names from")) + 18 + outsets + 2);
    EXPECT_NEAR(twoLines, oneLine + lineH, 1);
    EXPECT_GT(wraps.heightForWidth(110 + outsets), twoLines) << "three lines at the narrowest";

    wraps.resize(110 + outsets, wraps.heightForWidth(110 + outsets));
    // Runs the painting of a label broken over several lines; the check is that a picture comes
    // out, not how it looks.
    const QImage image = wraps.grab().toImage();
    EXPECT_FALSE(image.isNull());
}

TEST(KeyButton, AccessibleLabelAndSelection) {
    // The four cases walk down the order of preference: the label, then the help text, then the
    // symbol's name, and an empty string when there is none of them.
    EXPECT_EQ(KeyButton::accessibleLabel({.label = "Play", .icon = "play.fill", .help = "h"}), "Play");
    EXPECT_EQ(KeyButton::accessibleLabel({.icon = "xmark", .help = "Remove"}), "Remove");
    EXPECT_EQ(KeyButton::accessibleLabel({.icon = "xmark"}), "xmark");
    EXPECT_EQ(KeyButton::accessibleLabel({}), "");

    KeyButton button({.icon = "sidebar.right", .on = true});
    // Qt keeps the interface in its cache and owns it, so the test must not delete it.
    QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(&button);
    ASSERT_NE(ax, nullptr);
    EXPECT_EQ(ax->role(), QAccessible::Button);
    EXPECT_EQ(ax->text(QAccessible::Name), "sidebar.right");
    EXPECT_TRUE(ax->state().checked);
    QSignalSpy clicks(&button, &KeyButton::clicked);
    // The press is queued and not carried out inside the call, so the caller gets control back
    // before any click handler runs. The click arrives once events are processed.
    ax->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks.count(), 0) << "pressed inside the call";
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks.count(), 1);
}

TEST(KeyButton, OneActionPerCompletedClick) {
    KeyButton button({.label = "OK"});
    button.resize(button.sizeHint());
    button.show();
    QSignalSpy clicks(&button, &KeyButton::clicked);

    QTest::mousePress(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_TRUE(button.pressed()) << "overlay shows at once";
    QTest::mouseRelease(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_FALSE(button.pressed());
    EXPECT_EQ(clicks.count(), 1);

    QTest::mousePress(&button, Qt::LeftButton, {}, button.rect().center());
    // Leaves the button while it is held, which has to drop the press: the count stays at the 1
    // from the first click.
    QTest::mouseMove(&button, QPoint(-30, -30));
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(-30, -30));
    EXPECT_FALSE(button.pressed());
    EXPECT_EQ(clicks.count(), 1) << "released outside: no action";

    button.setEnabled(false);
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_EQ(clicks.count(), 1) << "disabled: no action";
}

// The focus ring shows only where the keyboard put the focus, as on the
// desktop: Tab and Shift+Tab show it; a click, focus the program gives, a
// focus that falls from a widget that hid or was disabled, and keys used
// afterwards do not. A control that hides with the keyboard's focus lets it
// go to no widget.
TEST(KeyButton, FocusRingOnlyWhereTheKeyboardPutIt) {
    QWidget window;
    auto* first = new KeyButton({.label = "Import"}, &window);
    auto* second = new KeyButton({.label = "Open"}, &window);
    auto* choice = new Segmented({.labels = {"Track", "Master"}}, &window);
    auto* field = new QLineEdit(&window);
    // There is no layout, so the widgets are moved apart by hand; otherwise they would lie on top
    // of each other and clicks could hit the wrong one.
    second->move(0, 40);
    choice->move(0, 80);
    choice->resize(choice->sizeHint());
    field->move(0, 120);
    // Closes the ring the later steps rely on: first, second, choice, field and then first again.
    QWidget::setTabOrder(field, first);
    showActive(&window);

    first->setFocus(Qt::ActiveWindowFocusReason);
    EXPECT_TRUE(first->hasFocus());
    EXPECT_FALSE(first->focusVisible()) << "the window's first focus is no keyboard focus";
    QTest::keyClick(first, Qt::Key_Tab);
    ASSERT_TRUE(second->hasFocus());
    EXPECT_TRUE(second->focusVisible()) << "Tab";
    QTest::mouseClick(second, Qt::LeftButton, {}, second->rect().center());
    EXPECT_TRUE(second->hasFocus());
    EXPECT_FALSE(second->focusVisible()) << "a click on the focused control";
    QTest::keyClick(second, Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(second->focusVisible()) << "a command's shortcut passing by";
    // The ring must stay away for keys that move or press as well, not just for shortcuts.
    for (const Qt::Key key : {Qt::Key_Home, Qt::Key_End, Qt::Key_PageDown, Qt::Key_Left, Qt::Key_Space}) {
        QTest::keyClick(second, key);
        EXPECT_FALSE(second->focusVisible()) << "a key used on it after the click: " << key;
    }
    QTest::keyClick(second, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_TRUE(first->focusVisible()) << "Shift+Tab";
    EXPECT_FALSE(second->focusVisible()) << "no focus, no ring";

    // 20 pixels from the right edge, which lies in the last segment.
    clickAt(choice, QPoint(choice->width() - 20, choice->height() / 2));
    EXPECT_TRUE(choice->hasFocus()) << "a click on a segment focuses the switch";
    EXPECT_FALSE(choice->focusVisible());
    second->setFocus(Qt::OtherFocusReason);
    EXPECT_FALSE(second->focusVisible()) << "focus given by the program";

    // Falls from a widget Tab reached, while the window still has the mark
    // of that Tab.
    choice->setFocus();
    // Tab has to be what reaches the field, because it marks the window as keyboard-driven. Judged
    // by that mark alone, the focus that falls to first next would wrongly show a ring.
    QTest::keyClick(choice, Qt::Key_Tab);
    ASSERT_TRUE(field->hasFocus());
    // Qt hands the focus of a hidden widget to the next one in the ring, which is first.
    field->hide();
    EXPECT_TRUE(first->hasFocus());
    EXPECT_FALSE(first->focusVisible()) << "fell from a field that hid";
    field->show();
    field->setFocus();
    // Gives first a true keyboard focus with its ring, so that disabling it is the second way for
    // a focus to fall, this time to second.
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_TRUE(first->focusVisible());
    first->setEnabled(false);
    EXPECT_TRUE(second->hasFocus());
    EXPECT_FALSE(second->focusVisible()) << "fell from a control that was disabled";
    // Back in the ring for the Tab at the end.
    first->setEnabled(true);

    QTest::keyClick(second, Qt::Key_Tab);
    ASSERT_TRUE(choice->focusVisible());
    // Unlike the line edit above, which passed its focus on, a control drops it, so no neighbour
    // receives keys meant for the one that vanished.
    choice->hide();
    EXPECT_EQ(QApplication::focusWidget(), nullptr) << "a control that hides keeps the keyboard nowhere";
    choice->show();
    // Sent to the window because no widget has the focus. Which control it reaches is left open;
    // it has to be one of them, since the cast gives null for the line edit and the check then
    // fails.
    QTest::keyClick(&window, Qt::Key_Tab);
    EXPECT_TRUE(qobject_cast<Control*>(QApplication::focusWidget()) &&
                qobject_cast<Control*>(QApplication::focusWidget())->focusVisible())
        << "Tab after a focus let go";
}

} // namespace
} // namespace zuvo::app
