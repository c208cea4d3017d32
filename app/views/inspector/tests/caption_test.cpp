// Captions: how wide a wrapped text asks to be, where it breaks, and the
// selection of a selectable one.
#include "views/inspector/caption.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "views/common/view_fonts.h"

using zuvo::app::Tone;
using zuvo::app::viewFont;
using zuvo::app::insp::Caption;

namespace {

const QString kName = QStringLiteral("A001_C002_0517XY_Interview_Lav.wav");

int lines(const Caption& c, int width) { return c.heightForWidth(width) / c.fontMetrics().height(); }

} // namespace

// Ordinary words keep the label's minimum, the longest word; a word longer
// than the bound (a name with no space) asks for the bound and breaks
// inside itself where the line is short.
TEST(Caption, AWordWiderThanItsBoundBreaksInsideItself) {
    const QFont font = viewFont(12);
    const int bound = QFontMetrics(font).averageCharWidth() * Caption::kLongestWordChars;
    struct Case {
        const char* why;
        QString text;
        int minWidth;
    };
    const QFontMetrics fm(font);
    const Case cases[] = {
        {"words: the longest", QStringLiteral("Frecvență de tăiere"),
         fm.horizontalAdvance(QStringLiteral("Frecvență"))},
        {"a camera's name", kName, bound},
        {"a long name after words", QStringLiteral("Se aplică pe: pista «") + kName + QStringLiteral("»"), bound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Caption caption(c.text, Tone::text, font, true);
        EXPECT_NEAR(caption.minimumSizeHint().width(), c.minWidth, 2);
        EXPECT_EQ(caption.minimumSizeHint().height(), fm.height());
        // At its minimum width it takes more lines, and as many as it needs.
        const int narrow = caption.minimumSizeHint().width();
        EXPECT_GE(lines(caption, narrow), 2);
        EXPECT_GE(lines(caption, narrow) * narrow, fm.horizontalAdvance(c.text) * 9 / 10);
    }
    Caption one(kName, Tone::text, font, false);
    EXPECT_EQ(one.minimumSizeHint().width(), 0) << "one line is shortened instead";
}

// Selectable, the name is chosen with the mouse: a drag takes a part, a
// double click the word joined by "_" (the name up to its extension), a new
// text drops it.
TEST(Caption, ASelectableNameIsChosenWithTheMouse) {
    Caption caption(kName, Tone::text, viewFont(14), true);
    caption.setTextInteractionFlags(Qt::TextSelectableByMouse);
    caption.resize(120, caption.heightForWidth(120));
    caption.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&caption));
    const int lineH = caption.fontMetrics().height();
    EXPECT_GE(caption.height(), 3 * lineH);

    // From the start of the first line to the start of the second.
    QTest::mousePress(&caption, Qt::LeftButton, {}, QPoint(0, lineH / 2));
    QTest::mouseMove(&caption, QPoint(0, lineH + lineH / 2));
    QTest::mouseRelease(&caption, Qt::LeftButton, {}, QPoint(0, lineH + lineH / 2));
    const QString firstLine = caption.selection();
    EXPECT_FALSE(firstLine.isEmpty());
    EXPECT_TRUE(kName.startsWith(firstLine)) << firstLine.toStdString();
    EXPECT_LT(firstLine.size(), kName.size());

    QTest::mouseDClick(&caption, Qt::LeftButton, {}, QPoint(10, lineH / 2));
    EXPECT_EQ(caption.selection().toStdString(), "A001_C002_0517XY_Interview_Lav");

    caption.setText(QStringLiteral("Boom"));
    EXPECT_TRUE(caption.selection().isEmpty());

    Caption plain(kName, Tone::text, viewFont(14), true);
    EXPECT_TRUE(plain.selection().isEmpty());
}
