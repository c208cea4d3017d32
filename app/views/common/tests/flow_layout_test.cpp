// The wrapping row: whole items move to the next line, lines keep their
// height, hidden items take no room.
#include "views/common/flow_layout.h"

#include <gtest/gtest.h>

#include <QWidget>

using namespace zuvo::app;

namespace {

QWidget* fixed(QWidget* parent, int w, int h) {
    auto* item = new QWidget(parent);
    item->setFixedSize(w, h);
    return item;
}

TEST(FlowLayout, WrapsWholeItemsAndCentresThemInTheirLine) {
    QWidget host;
    // The gap between items is 10 and each line is 30 high, so a 20 px item sits 5 px down its
    // line and a 26 px item 2 px down.
    auto* flow = new FlowLayout(10, 30, &host);
    flow->setContentsMargins(12, 0, 12, 0);
    QWidget* a = fixed(&host, 100, 20);
    QWidget* b = fixed(&host, 80, 26);
    QWidget* c = fixed(&host, 120, 20);
    for (QWidget* w : {a, b, c}) flow->addWidget(w);

    struct Case {
        int width; // the host's, margins included
        int lines;
        QList<QRect> places; // content coordinates
    };
    // The three items need 100 + 10 + 80 + 10 + 120 = 320 px. At 320 they share a line; at 319 the
    // last one wraps whole to y = 30 + 5 = 35. At 90 the wider items are cut to the content's
    // width. The 24 is both side margins.
    const Case cases[] = {
        {1000, 1, {QRect(0, 5, 100, 20), QRect(110, 2, 80, 26), QRect(200, 5, 120, 20)}},
        {24 + 320, 1, {QRect(0, 5, 100, 20), QRect(110, 2, 80, 26), QRect(200, 5, 120, 20)}},
        {24 + 319, 2, {QRect(0, 5, 100, 20), QRect(110, 2, 80, 26), QRect(0, 35, 120, 20)}},
        {24 + 150, 3, {QRect(0, 5, 100, 20), QRect(0, 32, 80, 26), QRect(0, 65, 120, 20)}},
        {24 + 90, 3, {QRect(0, 5, 90, 20), QRect(0, 32, 80, 26), QRect(0, 65, 90, 20)}},
    };
    for (const Case& k : cases) {
        const int content = k.width - 24;
        EXPECT_EQ(flow->lineCount(content), k.lines) << k.width;
        EXPECT_EQ(flow->placements(content), k.places) << k.width;
        EXPECT_EQ(flow->heightForWidth(k.width), 30 * k.lines) << k.width;
    }
    EXPECT_EQ(flow->sizeHint(), QSize(24 + 320, 30));
    // The minimum is the widest single item plus the margins, since items can wrap but not split.
    EXPECT_EQ(flow->minimumSize(), QSize(24 + 120, 30));

    host.resize(24 + 200, 60);
    flow->setGeometry(host.rect());
    EXPECT_EQ(c->geometry(), QRect(12, 35, 120, 20)) << "placed at the margin of the second line";

    b->hide();
    // The hidden item's gap goes too: 100 + 10 + 120 is exactly 230, so one line is enough.
    EXPECT_EQ(flow->lineCount(230), 1) << "a hidden item takes no room";
    EXPECT_EQ(flow->placements(230), QList<QRect>({QRect(0, 5, 100, 20), QRect(110, 5, 120, 20)}));
}

} // namespace
