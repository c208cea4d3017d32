/*
 * Checks the drawn symbols against the list of names in use, in both directions: each listed name
 * has a shape of readable size within the grid, and the set holds no more names than the list.
 * Other tests render symbols to images and read pixels for the colour, the cut-out marks and the
 * empty result of an unknown name. The last one saves a sheet of all symbols at two sizes.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>

#include "controls/icons.h"

namespace zuvo::app {
namespace {

// Every symbol the controls and the windows name.
const char* const kUsed[] = {
    "arrow.down.left.square",
    "arrow.right",
    "arrow.triangle.2.circlepath",
    "arrow.up.and.down",
    "arrow.up.forward.app",
    "arrow.up.right.square",
    "backward.end.fill",
    "checkmark.circle",
    "checkmark.circle.fill",
    "chevron.right",
    "circle",
    "circle.dashed",
    "circle.dotted",
    "clock.arrow.circlepath",
    "exclamationmark.triangle.fill",
    "eye.slash",
    "film",
    "folder",
    "gearshape",
    "hourglass",
    "info.circle",
    "info.circle.fill",
    "largecircle.fill.circle",
    "minus.circle",
    "paperplane.fill",
    "pause.fill",
    "pin",
    "pin.fill",
    "play.fill",
    "plus",
    "scope",
    "sidebar.right",
    "speaker.wave.2",
    "speaker.wave.2.fill",
    "square.and.arrow.down",
    "square.and.arrow.up",
    "square.stack.3d.up",
    "trash",
    "tv",
    "waveform",
    "xmark",
};

TEST(Icons, EverySymbolInUseIsDrawnInsideItsGrid) {
    const QRectF grid(0, 0, Icons::kGridUnits, Icons::kGridUnits);
    for (const char* name : kUsed) {
        ASSERT_TRUE(Icons::has(name)) << name;
        const QRectF box = Icons::shape(name).boundingRect();
        EXPECT_FALSE(box.isEmpty()) << name;
        // Half a unit of slack on each side lets an outline reach slightly over the grid.
        EXPECT_TRUE(grid.adjusted(-0.5, -0.5, 0.5, 0.5).contains(box)) << name;
        EXPECT_GT(box.width() * box.height(), 30) << name << " is too small to read";
    }
    // Since each listed name was found above, equal counts mean that nothing else is drawn. This
    // holds as long as the list has no duplicates.
    EXPECT_EQ(Icons::names().size(), qsizetype(std::size(kUsed))) << "no unused glyphs";
}

TEST(Icons, PaintsInTheGivenColourAndNothingForUnknownNames) {
    const QColor red(200, 20, 20);
    const QImage image = Icons::pixmap("play.fill", 28, red).toImage();
    // The middle is taken from the image's own size, which need not be the 28 asked for if the
    // pixmap is scaled for the screen.
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2).rgb(), red.rgb());
    EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0);

    // An unknown name still has to give a pixmap of full size, or the loop would read outside it.
    const QImage none = Icons::pixmap("no.such.symbol", 16, red).toImage();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(none.pixelColor(x, y).alpha(), 0);
    EXPECT_TRUE(Icons::shape("no.such.symbol").isEmpty());
}

TEST(Icons, FilledVariantsCutTheirMarkOut) {
    // The exclamation mark is a hole in the filled triangle.
    const QImage image = Icons::pixmap("exclamationmark.triangle.fill", 64, Qt::black).toImage();
    EXPECT_EQ(image.pixelColor(32, 30).alpha(), 0) << "the mark's stem";
    EXPECT_EQ(image.pixelColor(20, 50).alpha(), 255) << "the triangle's body";
}

TEST(Icons, SheetForAPersonToLookAt) {
    const QStringList names = Icons::names();
    const int cell = 52, columns = 6;
    // Rounds the number of rows up: 41 names in 6 columns need (41 + 5) / 6 = 7 rows, 364 pixels
    // high.
    QImage sheet(columns * cell * 3, ((names.size() + columns - 1) / columns) * cell, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    QFont font = painter.font();
    font.setPixelSize(9);
    painter.setFont(font);
    for (int i = 0; i < names.size(); ++i) {
        const int x = (i % columns) * cell * 3, y = (i / columns) * cell;
        Icons::paint(painter, names[i], QRectF(x + 4, y + 4, 16, 16), Qt::black);
        Icons::paint(painter, names[i], QRectF(x + 26, y + 4, 28, 28), QColor(190, 56, 34));
        painter.drawText(QRect(x + 2, y + 36, cell * 3 - 4, 14), Qt::AlignLeft, names[i]);
    }
    // Ends painting before the sheet is written to disk.
    painter.end();
    const QString dir = QStringLiteral(ZUVO_CONTROLS_ARTEFACTS);
    ASSERT_TRUE(QDir().mkpath(dir));
    EXPECT_TRUE(sheet.save(dir + "/icons.png"));
}

} // namespace
} // namespace zuvo::app
