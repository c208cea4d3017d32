/*
 * Checks a switch made of several labelled segments: the text colour rule, its sizes, clicks, the
 * accessible buttons and the wrapping of segments onto further lines. Clicks and accessible
 * presses both come out as the chosen signal with the segment's index, which a signal spy counts.
 * The selection is optional, so a switch may have no segment lit. Clicks are aimed at the
 * rectangles the switch itself reports, so the tests do not depend on the font.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QSignalSpy>
#include <QTest>

#include "controls/segmented.h"
#include "edit_log.h"

namespace zuvo::app {
namespace {

// Returns a switch owned by its parent, so the tests never delete it. No layout is involved; the
// resize to the size hint is what gives the segments their room.
Segmented* make(SegmentedSpec spec, std::optional<int> selected, QWidget* parent) {
    auto* s = new Segmented(std::move(spec), parent);
    s->setSelected(selected);
    s->resize(s->sizeHint());
    return s;
}

TEST(Segmented, TextColourByCase) {
    const Palette flat = palette(Direction::console, true);
    const Palette raised = palette(Direction::cabina, false);
    const QColor dark(30, 30, 90), light(240, 230, 160);
    struct Case {
        const char* why;
        bool chosen, quiet;
        std::optional<QColor> tint;
        const Palette& p;
        QColor expected;
    };
    // Quiet is decided first and gives plain or dim text. A flat palette ignores the tint and uses
    // its own text colour, while a raised one picks white on a dark tint and onAccent on a light
    // tint or none.
    const Case cases[] = {
        {"quiet chosen", true, true, {}, raised, raised.text},
        {"quiet other", false, true, {}, raised, raised.dim},
        {"flat chosen", true, false, dark, flat, flat.text},
        {"raised chosen, dark tint", true, false, dark, raised, Qt::white},
        {"raised chosen, light tint", true, false, light, raised, raised.onAccent},
        {"raised chosen, no tint", true, false, {}, raised, raised.onAccent},
        {"flat other", false, false, {}, flat, flat.dim},
        {"raised other", false, false, {}, raised, raised.text},
    };
    for (const Case& c : cases) EXPECT_EQ(Segmented::textColor(c.chosen, c.quiet, c.tint, c.p), c.expected) << c.why;
}

TEST(Segmented, RadiiAndHeights) {
    Palette p = palette(Direction::cabina, false);
    p.cornerPx = 4;
    EXPECT_EQ(Segmented::radiusPx(p), 3);
    QWidget host;
    Segmented* compact = make({.labels = {"A", "B"}, .compact = true}, 0, &host);
    EXPECT_EQ(compact->sizeHint().height() - 2 * Control::kOutsetPx, 22);
    // The compact face is 22 high and its segments 18, which leaves 4 pixels to share above and
    // below.
    EXPECT_EQ(compact->segmentRect(0).height(), 18);
    Segmented* normal = make({.labels = {"Original", "Processed"}}, 0, &host);
    EXPECT_EQ(normal->segmentRect(1).height(), 22);
    // QRect::right() is the last pixel inside, one less than left plus width, hence the extra - 1:
    // a segment ending at pixel 51 and the next starting at 54 have 2 pixels between them.
    EXPECT_EQ(normal->segmentRect(1).left() - normal->segmentRect(0).right() - 1, 2) << "2 between";
    EXPECT_GT(normal->segmentRect(1).width(), normal->segmentRect(0).width()) << "natural widths";
}

TEST(Segmented, ClicksChooseEvenTheChosenSegment) {
    QWidget host;
    Segmented* s = make({.labels = {"Original", "Processed"}}, std::nullopt, &host);
    showActive(&host);
    QSignalSpy chosen(s, &Segmented::chosen);
    clickAt(s, s->segmentRect(1).center());
    ASSERT_EQ(chosen.count(), 1) << "no segment lit: a click chooses";
    // takeFirst also removes the entry, so the spy counts from zero again and the next click
    // brings it back to 1.
    EXPECT_EQ(chosen.takeFirst().at(0).toInt(), 1);
    s->setSelected(1);
    clickAt(s, s->segmentRect(1).center());
    EXPECT_EQ(chosen.count(), 1) << "the chosen one is written again";
    EXPECT_TRUE(s->hasFocus()) << "the switch takes the focus";

    s->setSpec({.labels = {"Original", "Processed"}, .muted = true});
    clickAt(s, s->segmentRect(0).center());
    EXPECT_EQ(chosen.count(), 2) << "muted still works";
    // The count must stay at 2: a disabled switch gets no mouse input, while a muted one is still
    // usable.
    s->setEnabled(false);
    clickAt(s, s->segmentRect(0).center());
    EXPECT_EQ(chosen.count(), 2) << "disabled does not";
    EXPECT_TRUE(s->quiet());
}

TEST(Segmented, EachSegmentIsAnAccessibleButton) {
    QWidget host;
    Segmented* s = make({.labels = {"Original", "Processed"}}, 1, &host);
    QSignalSpy chosen(s, &Segmented::chosen);
    QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(s);
    ASSERT_EQ(ax->childCount(), 2);
    EXPECT_EQ(ax->child(0)->text(QAccessible::Name), "Original");
    EXPECT_FALSE(ax->child(0)->state().checked);
    EXPECT_TRUE(ax->child(1)->state().checked);
    ax->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCoreApplication::processEvents(); // the press comes after the call
    EXPECT_EQ(chosen.count(), 1);
}

// A wrapping switch short of room puts its segments on further lines inside
// its width, grows as high as its lines, and shortens a label longer than
// the whole width; without wrapping it keeps one line at its natural width.
TEST(Segmented, AWrappingSwitchGoesOntoFurtherLines) {
    QWidget host;
    const QStringList labels{"Original", "Current", "Varianta A", "Mai aproape de microfon, fără reverberație"};
    Segmented* fixed = make({.labels = labels, .compact = true}, 0, &host);
    // A minimum equal to the size hint keeps a layout from squeezing the switch below its single
    // line.
    EXPECT_EQ(fixed->minimumSizeHint(), fixed->sizeHint());
    EXPECT_FALSE(fixed->hasHeightForWidth());
    Segmented* s = make({.labels = labels, .compact = true, .wrap = true}, 0, &host);
    EXPECT_EQ(s->heightForWidth(s->sizeHint().width()), s->sizeHint().height()) << "one line when it fits";
    EXPECT_LE(s->minimumSizeHint().width(), 100);
    // The widths start at 100 because the check above shows that the switch may shrink that far.
    // The last label is the long one that has to be shortened there.
    for (const int width : {100, 160, 240}) {
        s->resize(width, s->heightForWidth(width));
        const QRect inside =
            s->rect().adjusted(Control::kOutsetPx, Control::kOutsetPx, -Control::kOutsetPx, -Control::kOutsetPx);
        // Segments are visited in order, so a change of top means a new line; -1 is no real top
        // inside the outset, so the first segment always counts as one.
        int lines = 0, lastTop = -1;
        for (int i = 0; i < labels.size(); ++i) {
            const QRect r = s->segmentRect(i);
            EXPECT_TRUE(inside.contains(r)) << width << ": segment " << i;
            if (r.top() != lastTop) ++lines;
            lastTop = r.top();
        }
        EXPECT_GE(lines, 2) << width;
        EXPECT_GT(s->heightForWidth(width), s->sizeHint().height()) << width;
    }
}

TEST(Segmented, IndexOfMapsValues) {
    const QList<QString> values{"original", "processed"};
    EXPECT_EQ(Segmented::indexOf(values, QString("processed")), 1);
    // An unknown value gives nullopt, the same form setSelected takes for a switch with no segment
    // lit.
    EXPECT_EQ(Segmented::indexOf(values, QString("other")), std::nullopt);
}

} // namespace
} // namespace zuvo::app
