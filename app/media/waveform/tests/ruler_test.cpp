// The ruler's step and label table, its ticks, and the scroll observer.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "media/waveform/scroll_observer.h"
#include "media/waveform/tests/pinned_font.h"
#include "media/waveform/window_ruler.h"

namespace zuvo::app {
namespace {

TEST(RulerScale, StepAndDecimalsByZoom) {
    struct Case {
        double pps;
        double step;
        int decimals;
    };
    const Case cases[] = {
        {100, 1, 0},                                           // 0.5 s would be 50 px apart
        {20, 5, 0},                                            // 2 s: 40 px, 5 s: 100 px
        {2, 60, 0},          {0.1, 900, 0},   {0.02, 7200, 0}, // hours
        {0.005, 10800, 0},                                     // no step reaches 90 px
        {192000, 0.0005, 4},                                   // 96 px
        {180, 0.5, 1},       {9000, 0.01, 2}, {90000, 0.001, 3}, {900, 0.1, 1}, {6, 15, 0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(RulerScale::step(c.pps), c.step) << c.pps;
        EXPECT_EQ(RulerScale::decimals(c.step), c.decimals) << c.pps;
    }
}

// Seconds in the language's number format; minutes as a clock.
TEST(RulerScale, Labels) {
    struct Case {
        double t;
        int d;
        const char* text;
        Lang lang = Lang::en;
    };
    const Case cases[] = {
        {0, 0, "0 s"},
        {59, 0, "59 s"},
        {60, 0, "1:00"},
        {61.9, 0, "1:01"},
        {90, 0, "1:30"},
        {3599, 0, "59:59"},
        {3600, 0, "1:00:00"},
        {10805.5, 0, "3:00:05"},
        {75.5, 1, "75.5 s"},
        {-3, 0, "0 s"},
        {-0.5, 1, "0.0 s"},
        {0.0015, 4, "0.0015 s"},
        {1.25, 2, "1.25 s"},
        {75.5, 1, "75,5 s", Lang::ro},
        {0.0015, 4, "0,0015 s", Lang::es},
        {-0.5, 1, "0,0 s", Lang::ro},
        {90, 0, "1:30", Lang::es},
    };
    for (const auto& c : cases) EXPECT_EQ(RulerScale::label(c.t, c.d, c.lang), QString(c.text)) << c.t;
}

std::vector<QString> texts(const std::vector<RulerScale::Tick>& ticks) {
    std::vector<QString> out;
    for (const auto& t : ticks) out.push_back(t.text);
    return out;
}

TEST(RulerScale, TicksOfTheVisibleWindow) {
    // 100 px/s over 300 px from 0: ticks at 0, 100, 200, 300 and one step past.
    auto ticks = RulerScale::ticks({.istart = 0, .pps = 100, .visX = 0, .visW = 300}, 300);
    EXPECT_EQ(texts(ticks), (std::vector<QString>{"0 s", "1 s", "2 s", "3 s", "4 s"}));
    EXPECT_DOUBLE_EQ(ticks[1].x, 100);
    // Scrolled to 6050 px: the tick at 60 s lies 50 px left of the edge.
    ticks = RulerScale::ticks({.istart = 0, .pps = 100, .visX = 6050, .visW = 200}, 200);
    EXPECT_EQ(ticks.front().text, "1:00");
    EXPECT_DOUBLE_EQ(ticks.front().x, -50);
    // An interval starting at 90 s counts from the timeline's zero.
    ticks = RulerScale::ticks({.istart = 90 * 48000, .pps = 100, .visX = 0, .visW = 100}, 100);
    EXPECT_EQ(ticks.front().text, "1:30");
    // One starting before zero draws ticks at negative times, labelled 0 s.
    ticks = RulerScale::ticks({.istart = -2 * 48000, .pps = 100, .visX = 0, .visW = 100}, 100);
    EXPECT_EQ(texts(ticks), (std::vector<QString>{"0 s", "0 s", "0 s"}));
    EXPECT_DOUBLE_EQ(ticks[2].seconds, 0);
    // Far along a long timeline the ticks still land on whole steps.
    ticks = RulerScale::ticks({.istart = 0, .pps = 192000, .visX = 192000.0 * 7000, .visW = 500}, 500);
    EXPECT_EQ(ticks.front().text, "7000.0000 s");
    EXPECT_NEAR(ticks[1].x, 96, 1e-6);
    EXPECT_TRUE(RulerScale::ticks({.pps = 0}, 100).empty());
}

// A label whose room right of its tick runs out at the ruler's right edge
// (the end of a project under Fit) is moved left to end there; one that
// would then meet the label before it, or whose tick lies past the edge,
// is left out.
TEST(RulerScale, LabelsStayWholeInsideTheRuler) {
    const auto width20 = [](const QString&) { return 20.0; };
    const auto placed = [](const std::vector<RulerScale::Label>& labels) {
        std::vector<std::pair<double, QString>> out;
        for (const auto& l : labels) out.emplace_back(l.x, l.text);
        return out;
    };
    using Placed = std::vector<std::pair<double, QString>>;
    auto ticks = RulerScale::ticks({.istart = 0, .pps = 100, .visX = 0, .visW = 300}, 300);
    EXPECT_EQ(placed(RulerScale::labels(ticks, 300, width20)),
              (Placed{{3, "0 s"}, {103, "1 s"}, {203, "2 s"}, {280, "3 s"}}));
    EXPECT_EQ(placed(RulerScale::labels(ticks, 310, width20)).back(), std::pair(290.0, QString("3 s")))
        << "moved only as far as it must";
    EXPECT_EQ(placed(RulerScale::labels(ticks, 330, width20)).back(), std::pair(303.0, QString("3 s")));
    // Ticks 90 px apart with labels of 50 px: the last would meet the first.
    ticks = RulerScale::ticks({.istart = 0, .pps = 90, .visX = 0, .visW = 100}, 100);
    EXPECT_EQ(placed(RulerScale::labels(ticks, 100, [](const QString&) { return 50.0; })), (Placed{{3, "0 s"}}));
}

TEST(WindowRuler, TicksArePaintedAtTheirColumns) {
    const Palette pal = palette(Direction::console, false);
    QImage image(300, 26, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        paintRuler(painter, image.size(), {.istart = 0, .pps = 100, .visX = 0, .visW = 300}, pal);
    }
    for (int x : {0, 100, 200}) {
        EXPECT_EQ(image.pixelColor(x, 18), pal.dim) << x;
        EXPECT_EQ(image.pixelColor(x, 25), pal.dim) << x;
        EXPECT_EQ(qAlpha(image.pixel(x, 17)), 0) << x;
    }
    EXPECT_EQ(qAlpha(image.pixel(50, 22)), 0);
    int label = 0; // "1 s" right of x = 103, around y = 8
    for (int y = 2; y < 15; ++y)
        for (int x = 103; x < 125; ++x) label += qAlpha(image.pixel(x, y)) != 0;
    EXPECT_GT(label, 5);
    // "3 s" at the right edge is drawn whole, left of its tick.
    int last = 0;
    for (int y = 2; y < 15; ++y)
        for (int x = 280; x < 300; ++x) last += qAlpha(image.pixel(x, y)) != 0;
    EXPECT_GT(last, 5);
}

QString logText() {
    QFile file(qEnvironmentVariable("ZUVO_LOG_FILE"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(ScrollObserver, ReportsTheHorizontalOffset) {
    QScrollArea area;
    area.resize(300, 100);
    auto* content = new QWidget;
    content->resize(2000, 80);
    auto* observer = new ScrollObserver(content);
    observer->setGeometry(10, 0, 1, 1); // lanes 10 px in from the content's edge
    std::vector<double> seen;
    observer->setOnChange([&](double x) { seen.push_back(x); });
    area.setWidget(content);
    area.show();
    QTRY_COMPARE(seen.size(), std::size_t(1));
    EXPECT_EQ(seen[0], 0) << "first report after showing; -10 reads 0";
    area.horizontalScrollBar()->setValue(310);
    ASSERT_EQ(seen.size(), std::size_t(2));
    EXPECT_EQ(seen[1], 300);
    area.horizontalScrollBar()->setValue(5);
    EXPECT_EQ(seen.back(), 0);
}

TEST(ScrollObserver, WithoutAScrollAreaItLogsEachShow) {
    QWidget window;
    auto* observer = new ScrollObserver(&window);
    bool called = false;
    observer->setOnChange([&](double) { called = true; });
    const auto before = logText().count("observator: fără NSScrollView (fereastră=true)");
    window.show();
    observer->hide();
    observer->show();
    QTest::qWait(20);
    EXPECT_FALSE(called);
    EXPECT_EQ(logText().count("observator: fără NSScrollView (fereastră=true)"), before + 2);
}

} // namespace
} // namespace zuvo::app
