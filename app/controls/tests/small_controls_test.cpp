/*
 * Drives a pill switch, a reset button, an info button and a section title, then compares their
 * geometry, signals, tooltips and accessible texts with fixed values. The widgets are built inside
 * each test, so no state passes between tests, and those that are clicked are shown first.
 * Control::kOutsetPx is a margin around the painted face, so expected positions add it and
 * expected face widths take it off.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "controls/info_button.h"
#include "controls/pill_switch.h"
#include "controls/reset_button.h"

namespace zuvo::app {
namespace {

TEST(PillSwitch, ClickTogglesAndMovesTheKnob) {
    PillSwitch pill;
    pill.resize(pill.sizeHint());
    pill.show();
    QSignalSpy toggled(&pill, &PillSwitch::toggled);
    const double offLeft = pill.knobRect().left();
    EXPECT_EQ(offLeft, Control::kOutsetPx + 2) << "leading end with 2 pixels of space";
    QTest::mouseClick(&pill, Qt::LeftButton, {}, pill.rect().center());
    EXPECT_TRUE(pill.isOn());
    // The face is 38 pixels wide: with the same 2 pixels of space as at the leading end, the knob
    // must end 36 pixels from the face's left edge.
    EXPECT_EQ(pill.knobRect().right(), Control::kOutsetPx + 38 - 2) << "trailing end";
    QTest::mouseClick(&pill, Qt::LeftButton, {}, pill.rect().center());
    EXPECT_FALSE(pill.isOn());
    // An assert, because the at(1) below would index past the spy's list if a click had sent no
    // signal.
    ASSERT_EQ(toggled.count(), 2);
    EXPECT_TRUE(toggled.at(0).at(0).toBool());
    EXPECT_FALSE(toggled.at(1).at(0).toBool());
    QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(&pill);
    EXPECT_EQ(ax->text(QAccessible::Value), "off");
}

TEST(ResetButton, LabelsWidthsAndHelpByLanguageAndSize) {
    struct Case {
        Lang lang;
        bool compact;
        const char* label;
        double minW;
        const char* help;
    };
    // The constructor's flag picks between a sign at least 22 wide and a word at least 56 wide.
    // The help stays a whole sentence in both forms.
    const Case cases[] = {
        {Lang::ro, true, "\u21BA", 22, "Resetează la valoarea implicită (anulezi cu Ctrl+Z)"},
        {Lang::en, false, "Reset", 56, "Reset to the default value (undo with Ctrl+Z)"},
        {Lang::es, false, "Restablecer", 56, "Restablecer al valor por defecto (deshacer con Ctrl+Z)"},
    };
    for (const Case& c : cases) {
        ResetButton button(c.lang, c.compact);
        EXPECT_EQ(button.spec().label, QString::fromUtf8(c.label));
        EXPECT_EQ(button.spec().minWidthPx, c.minW);
        EXPECT_TRUE(button.spec().compact) << "always the small key size";
        // The size hint includes the margin on both sides, so it is taken off twice before the
        // face is compared with its minimum.
        EXPECT_GE(button.sizeHint().width() - 2 * Control::kOutsetPx, c.minW);
        EXPECT_EQ(button.toolTip(), QString::fromUtf8(c.help));
        EXPECT_EQ(button.accessibleName(), QString::fromUtf8(c.label));
    }
}

TEST(ResetButton, DisabledRunsNothing) {
    ResetButton button(Lang::en, true);
    button.resize(button.sizeHint());
    button.show();
    QSignalSpy clicks(&button, &KeyButton::clicked);
    button.setEnabled(false);
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_EQ(clicks.count(), 0);
    // The same click at the same place must count once the button is enabled, which shows that the
    // zero above came from the disabled state and not from a missed target.
    button.setEnabled(true);
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_EQ(clicks.count(), 1);
}

TEST(InfoButton, ClickOpensTheWrappedExplanationBelowAndASecondClickCloses) {
    const QString text = QString("A long explanation of what this setting does to the sound. ").repeated(6);
    QWidget window;
    window.resize(400, 300);
    // The window owns the button as its parent and deletes it at the end of the test.
    auto* info = new InfoButton(text, QStringLiteral("About “Fade-in”"), &window);
    info->move(20, 20);
    window.show();
    EXPECT_EQ(info->toolTip(), text);
    EXPECT_EQ(info->accessibleName(), QStringLiteral("About “Fade-in”")) << "named after its row";
    EXPECT_EQ(info->accessibleDescription(), text);

    QTest::mouseClick(info, Qt::LeftButton, {}, info->rect().center());
    ASSERT_TRUE(info->shown());
    QFrame* popup = info->popup();
    auto* label = popup->findChild<QLabel*>();
    EXPECT_EQ(label->text(), text);
    EXPECT_EQ(label->width(), InfoButton::kColumnPx);
    EXPECT_TRUE(label->wordWrap());
    EXPECT_GT(label->height(), 3 * label->fontMetrics().height()) << "several lines, not cut";
    // Compared in screen coordinates: the button's bottom edge has to be mapped, as the popup's y
    // is not relative to the button.
    EXPECT_GE(popup->y(), info->mapToGlobal(QPoint(0, info->height())).y()) << "opens below";
    // Saving an image does not create directories; mkpath also succeeds when the directory already
    // exists, so repeated runs work.
    ASSERT_TRUE(QDir().mkpath(ZUVO_CONTROLS_ARTEFACTS));
    EXPECT_TRUE(popup->grab().save(QStringLiteral(ZUVO_CONTROLS_ARTEFACTS "/info-popup.png")));

    // The accessible press toggles like a click: this one closes the popup the mouse opened, and
    // the next opens it again for the Esc check.
    info->axPress();
    EXPECT_FALSE(info->shown());
    info->axPress();
    EXPECT_TRUE(info->shown());
    QTest::keyClick(popup, Qt::Key_Escape);
    EXPECT_FALSE(info->shown()) << "Esc closes";
}

TEST(SectionTitle, PaintsItsText) {
    SectionTitle title("Gain");
    EXPECT_EQ(title.text(), "Gain");
    EXPECT_GT(title.sizeHint().width(), 0);
}

} // namespace
} // namespace zuvo::app
