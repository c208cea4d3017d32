// The row of a leading and a trailing part: one line while both fit, the
// trailing part under the leading one at the right edge otherwise.
#include "views/common/wrap_row.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QWidget>

using namespace zuvo::app;

namespace {

QWidget* sized(QWidget* parent, int w, int h) {
    auto* item = new QWidget(parent);
    item->setFixedSize(w, h);
    return item;
}

TEST(WrapRow, TheTrailingPartGoesUnderTheLeadingOneWhenShortOfRoom) {
    QWidget host;
    auto* row = new WrapRow(8, &host);
    // The leading part: a text that may shrink to 40 and prefers 100.
    auto* title = new QWidget(&host);
    // The minimum of 40 decides when the row wraps. A plain QWidget has no size hint of its own,
    // so 40 is also what the row's hint counts for it.
    title->setMinimumWidth(40);
    title->setFixedHeight(16);
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    row->setLeading(title);
    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(0, 0, 0, 0);
    // The trailing part is 62 + 2 + 34 = 98 wide and 28 high, as tall as the reset button.
    controls->setSpacing(2);
    QWidget* field = sized(&host, 62, 20);
    QWidget* reset = sized(&host, 34, 28);
    controls->addWidget(field);
    controls->addWidget(reset);
    row->setTrailing(controls);

    struct Case {
        int width;
        bool wraps;
        QRect title, reset;
    };
    // One line needs 40 + 8 + 98 = 146. At 300 the title takes the remaining 300 - 8 - 98 = 194
    // and is centred at (28 - 16) / 2 = 6. At 145 the row wraps: the title gets the full width,
    // and the button sits at x = 145 - 34 = 111, y = 16 + 8 = 24.
    const Case cases[] = {
        {300, false, QRect(0, 6, 194, 16), QRect(266, 0, 34, 28)},
        {40 + 8 + 98, false, QRect(0, 6, 40, 16), QRect(112, 0, 34, 28)},
        {40 + 8 + 97, true, QRect(0, 0, 145, 16), QRect(111, 24, 34, 28)},
        {98, true, QRect(0, 0, 98, 16), QRect(64, 24, 34, 28)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(row->wraps(c.width), c.wraps) << c.width;
        EXPECT_EQ(row->heightForWidth(c.width), c.wraps ? 16 + 8 + 28 : 28) << c.width;
        host.resize(c.width, row->heightForWidth(c.width));
        row->setGeometry(host.rect());
        EXPECT_EQ(title->geometry(), c.title) << c.width;
        EXPECT_EQ(reset->geometry(), c.reset) << c.width;
    }
    EXPECT_EQ(row->sizeHint().width(), 40 + 8 + 98) << "both parts on one line";
    EXPECT_EQ(row->minimumSize().width(), 98) << "the wider part at its least";

    reset->hide();
    field->hide();
    // With both controls hidden the gap goes too, leaving the title's 16 px even at a width of 50.
    EXPECT_FALSE(row->wraps(50)) << "an empty trailing part takes no line";
    EXPECT_EQ(row->heightForWidth(50), 16);
}

} // namespace
