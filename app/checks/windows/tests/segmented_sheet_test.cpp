/*
 * Checks the segmented sheet at two levels: the switches and distances of a live widget, and the
 * pixels of its drawn image. Positions are compared between faces, with the outset taken off by
 * face(), because the sheet's constants are defined that way. The second test also writes the
 * sheets out as artefacts and tries the cases in which writePng must refuse.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

#include "checks/windows/segmented_sheet.h"
#include "checks/windows/still_image.h"
#include "controls/segmented.h"
#include "shell/core/lang.h"

namespace zuvo::app::checks {
namespace {

// The face of a control in sheet coordinates.
QRect face(const QWidget* w) {
    // The sheet has no parent, so window() is the sheet itself.
    return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size())
        .marginsRemoved(QMargins(Control::kOutsetPx, Control::kOutsetPx, Control::kOutsetPx, Control::kOutsetPx));
}

TEST(SegmentedSheet, ThreeRowsOfFourSwitchesInEveryState) {
    SegmentedSheet sheet(palette(Direction::cabina, false));
    sheet.adjustSize();
    // findChildren gives children in the order of their creation, so switch i of a row is at row *
    // 4 + i. Creating the switches in another order would break the indexing below.
    const QList<Segmented*> switches = sheet.findChildren<Segmented*>();
    ASSERT_EQ(switches.size(), 12);
    for (int row = 0; row < 3; ++row) {
        const Lang lang = kAllLangs[row];
        for (int i = 0; i < 4; ++i) {
            const Segmented* s = switches[row * 4 + i];
            SCOPED_TRACE(testing::Message() << "row " << row << " switch " << i);
            EXPECT_EQ(s->spec().labels, (QStringList{L(K::original, lang), L(K::processed, lang)}));
            EXPECT_EQ(s->spec().muted, i >= 2) << "muted is the outer loop";
            EXPECT_EQ(s->selected(), i % 2) << "the selection the inner one";
            EXPECT_FALSE(s->spec().compact);
            EXPECT_FALSE(s->spec().tints);
        }
    }
    // Faces 18 apart in a row, rows 10 apart, 16 of padding.
    const QRect first = face(switches[0]);
    EXPECT_EQ(first.topLeft(), QPoint(16, 16));
    // QRect::right() is the last column inside, hence the extra 1: a face ending at column 99 and
    // the next starting at 118 leave 18 free columns between them.
    EXPECT_EQ(face(switches[1]).left() - first.right() - 1, 18);
    EXPECT_EQ(face(switches[4]).top() - first.bottom() - 1, 10);
    // Switch 8 is the first of the third and last row.
    EXPECT_EQ(sheet.height() - face(switches[8]).bottom() - 1, 16);
    // The padding and the gap alone make 34; anything beyond that is the width of the code.
    EXPECT_GT(sheet.width() - face(switches[3]).right() - 1, 16 + 18) << "the language code follows";
}

TEST(SegmentedSheet, FileNamesInOrderAndTheDrawnBackground) {
    EXPECT_EQ(segmentedFileName("/tmp/s", Direction::console, true), "/tmp/s/segment_console_inchis.png");
    EXPECT_EQ(segmentedFileName("/tmp/s/", Direction::cabina, false), "/tmp/s//segment_cabina_deschis.png");

    for (const Direction direction : kAllDirections) {
        for (const bool dark : {true, false}) {
            const Palette p = palette(direction, dark);
            SegmentedSheet sheet(p);
            sheet.adjustSize();
            const QImage image = drawStill(sheet, sheet.size(), 2);
            ASSERT_EQ(image.size(), sheet.size() * 2);
            // Both probes, near opposite corners, fall in the padding, so they show the background
            // the sheet paints for itself.
            EXPECT_EQ(image.pixelColor(3, 3), p.bg);
            EXPECT_EQ(image.pixelColor(image.width() - 3, image.height() - 3), p.bg);
            // writePng does not create folders, so this one has to exist first.
            QDir().mkpath(ZUVO_CHECKS_ARTEFACTS);
            EXPECT_TRUE(writePng(image, segmentedFileName(ZUVO_CHECKS_ARTEFACTS, direction, dark)));
        }
    }
    EXPECT_FALSE(writePng(QImage(), QDir::temp().filePath("never.png")));
    // Here the image is valid and opening the file fails, while the line above stops at the null
    // image.
    EXPECT_FALSE(writePng(QImage(4, 4, QImage::Format_ARGB32), "/nonexistent-folder/x.png"));
}

} // namespace
} // namespace zuvo::app::checks
