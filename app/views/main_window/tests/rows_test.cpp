// The content view at 1180 × 700: row order and sizes, the inspector column
// and its divider, and drops.
#include "views/main_window/content_view.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>

#include "../../common/tests/view_fixture.h"
#include "shell/core/log.h"
#include "views/main_window/banner.h"
#include "views/main_window/inspector_divider.h"
#include "views/main_window/send_panel.h"
#include "views/main_window/status_bar.h"
#include "views/main_window/summary_bar.h"
#include "views/main_window/toolbar.h"

using namespace zuvo::app;
using zuvo::app::test::ViewFixture;

namespace {

// The fixture comes before the view because the view is built on its state, and being destroyed in
// reverse order it also outlives the view.
struct Content {
    ViewFixture f;
    ContentView view{*f.state};
    Content() {
        view.resize(1180, 700);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // A widget's own geometry is relative to its parent. Mapping to the view gives one coordinate
    // system, so parts nested at different depths can be compared edge to edge.
    QRect geo(QWidget* w) const { return QRect(w->mapTo(&view, QPoint(0, 0)), w->size()); }
};

// Sends the event synchronously, without the event queue. The position is local to the widget, and
// the global one is worked out from where the widget stands at that moment. A release reports no
// button held, as Qt does for a real one.
void sendMouse(QWidget* w, QEvent::Type type, QPoint at) {
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, {});
    QApplication::sendEvent(w, &e);
}

// Gives the whole log, or an empty string when it can't be opened, so a test may call it before
// anything has been logged.
QString logText() {
    QFile file(Log::url());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST(ContentRows, SizesAndOrderAt1180x700) {
    Content c;
    const QRect toolbar = c.geo(c.view.toolbar());
    const QRect summary = c.geo(c.view.summaryBar());
    const QRect status = c.geo(c.view.statusBar());
    const QRect divider = c.geo(c.view.divider());
    const QRect column = c.geo(c.view.inspectorColumn());
    const QRect timeline = c.geo(c.view.timelineArea());

    EXPECT_EQ(toolbar, QRect(0, 0, 1180, 46));
    EXPECT_FALSE(c.view.banner()->isVisible()) << "nothing to say: no space";
    EXPECT_FALSE(c.view.sendPanel()->isVisible());
    EXPECT_EQ(status, QRect(0, 700 - 24, 1180, 24));
    EXPECT_EQ(summary, QRect(0, 700 - 24 - 28, 1180, 28));
    EXPECT_EQ(column.width(), 340);
    // QRect::right() is left + width - 1, so a column ending at the edge of 1180 px has 1179. The
    // same holds for bottom(), hence the + 1 wherever two neighbours are compared below.
    EXPECT_EQ(column.right(), 1179);
    EXPECT_EQ(divider.width(), 7);
    EXPECT_EQ(divider.right() + 1, column.left());
    EXPECT_EQ(timeline.left(), 0);
    EXPECT_EQ(timeline.right() + 1, divider.left());
    EXPECT_EQ(timeline.top(), 46);
    EXPECT_EQ(timeline.bottom() + 1, summary.top());
    EXPECT_EQ(column.top(), 46);

    // The divider's line lies in the middle of its strip.
    const Palette pal = c.f.state->pal();
    const QImage strip = c.view.divider()->grab().toImage();
    // The strip is 7 px wide, so index 3 is its middle with three pixels on each side. The checks
    // at 2 and 4 pin the line to a width of one pixel.
    EXPECT_EQ(strip.pixelColor(3, 100), pal.line);
    EXPECT_NE(strip.pixelColor(2, 100), pal.line);
    EXPECT_NE(strip.pixelColor(4, 100), pal.line);
}

TEST(ContentRows, BannerTakesItsPlaceUnderTheToolbar) {
    Content c;
    c.f.model->setIssue(Notice{K::importRefused, "x.wav"});
    // Delivers the pending layout requests of all widgets now. Without it the positions read next
    // could still be those from before the banner appeared.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QRect banner = c.geo(c.view.banner());
    EXPECT_TRUE(c.view.banner()->isVisible());
    EXPECT_EQ(banner.top(), 46);
    EXPECT_EQ(c.geo(c.view.timelineArea()).top(), banner.bottom() + 1);

    // The send panel comes between the banner and the middle row.
    ResolveRef ref;
    ref.originFrame = 86400;
    c.f.model->setResolveRef(ref);
    c.view.sendPanel()->setStripLines(new QLabel("strip"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QRect send = c.geo(c.view.sendPanel());
    EXPECT_TRUE(c.view.sendPanel()->isVisible());
    EXPECT_EQ(send.top(), banner.bottom() + 1);
    // The rows are stacked without gaps: banner, send panel, then timeline, each starting on the
    // pixel after the one above.
    EXPECT_EQ(c.geo(c.view.timelineArea()).top(), send.bottom() + 1);
}

TEST(ContentRows, HidingTheInspectorRemovesDividerAndColumnAndBringsThemBackAtTheStoredWidth) {
    Content c;
    // Stored while the inspector still shows, so hiding it must leave the width alone for it to
    // return at 410.
    c.f.settings.setNumber("inspectorW", 410);
    c.f.settings.setBoolean("inspHidden", true); // as the shortcut does
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_FALSE(c.view.divider()->isVisible());
    EXPECT_FALSE(c.view.inspectorColumn()->isVisible());
    EXPECT_EQ(c.geo(c.view.timelineArea()).width(), 1180);

    // Hidden through the settings and brought back through the state: both routes lead to the same
    // stored flag.
    c.f.state->setInspHidden(false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_TRUE(c.view.divider()->isVisible());
    EXPECT_EQ(c.geo(c.view.inspectorColumn()).width(), 410);
    // The timeline gets what the column and the divider leave: 1180 - 410 - 7 = 763.
    EXPECT_EQ(c.geo(c.view.timelineArea()).width(), 1180 - 410 - 7);
}

TEST(ContentRows, DividerDragFollowsThePointerWithinItsRange) {
    Content c;
    InspectorDivider* d = c.view.divider();
    const QPoint at(3, 100);
    sendMouse(d, QEvent::MouseButtonPress, at);
    // Many small events of one slow drag 100 px to the left: the width
    // follows the pointer, not the number of events.
    for (int dx = -5; dx >= -100; dx -= 5) sendMouse(d, QEvent::MouseMove, at + QPoint(dx, 0));
    sendMouse(d, QEvent::MouseButtonRelease, at + QPoint(-100, 0));
    // The column starts at 340 and the pointer ends 100 px left of the press, giving 440. Adding
    // up the offset of each event instead would give 5 + 10 + … + 100 = 1050 px more.
    EXPECT_EQ(c.f.settings.number("inspectorW"), 440);

    // The timeline keeps its room: at 1180 px the column stops short of 560.
    const int widest = 1180 - InspectorDivider::kWidthPx - InspectorDivider::kLeastTimelinePx;
    sendMouse(d, QEvent::MouseButtonPress, at);
    // Asks for 440 + 900 = 1340 px, far beyond the room, so the width stops at the limit set by
    // the timeline.
    sendMouse(d, QEvent::MouseMove, at + QPoint(-900, 0));
    EXPECT_EQ(c.f.settings.number("inspectorW"), widest);
    // The same drag turns back to the right without a new press and ends at the column's least
    // width, 280.
    sendMouse(d, QEvent::MouseMove, at + QPoint(900, 0));
    EXPECT_EQ(c.f.settings.number("inspectorW"), 280);
    sendMouse(d, QEvent::MouseButtonRelease, at + QPoint(900, 0));
    // In a window this wide the timeline's room is no longer what limits the column, so its own
    // maximum of 560 shows.
    c.view.resize(1600, 700);
    sendMouse(d, QEvent::MouseButtonPress, at);
    sendMouse(d, QEvent::MouseMove, at + QPoint(-900, 0));
    EXPECT_EQ(c.f.settings.number("inspectorW"), 560);
    sendMouse(d, QEvent::MouseButtonRelease, at + QPoint(-900, 0));

    // A move to the left has a negative offset and widens the column. Fractions are kept, not
    // rounded.
    EXPECT_EQ(InspectorDivider::widthFor(340, -0.4), 340.4);
    c.f.settings.setNumber("inspectorW", 700);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(c.view.inspectorColumn()->width(), 700) << "a stored width out of range stays until a drag";
    // A narrower window shows the stored width narrowed and keeps it stored.
    c.view.resize(1180, 700);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(c.view.inspectorColumn()->width(), widest);
    EXPECT_EQ(c.f.settings.number("inspectorW"), 700);
}

TEST(ContentRows, DropOfThreeFilesLogsOnceAndImportsEachInOrder) {
    Content c;
    QList<QList<QUrl>> calls;
    c.view.importer = [&calls](const QList<QUrl>& urls) { calls << urls; };
    const QList<QUrl> files{QUrl::fromLocalFile("/tmp/a.wav"), QUrl::fromLocalFile("/tmp/b.mov"),
                            QUrl::fromLocalFile("/tmp/c.zuvo-resolve.json")};
    QMimeData mime;
    mime.setUrls(files);
    // The log may already hold lines of earlier tests, so only what is added after this point is
    // counted.
    const QString before = logText();
    QDropEvent drop(QPointF(500, 300), Qt::CopyAction, &mime, Qt::LeftButton, {}, QEvent::Drop);
    // event() is protected in QWidget but public in QObject. The cast makes the call possible, and
    // being virtual it still reaches the view's own handler.
    static_cast<QObject&>(c.view).event(&drop); // as the drag manager delivers it
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_TRUE(calls.isEmpty()) << "each import waits for its turn of the event loop";
    QCoreApplication::processEvents();
    ASSERT_EQ(calls.size(), 3);
    // One call per file, each with a single URL, in the order of the drop, not one call with the
    // whole list.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(calls[i], QList<QUrl>{files[i]});
    const QString added = logText().mid(before.size());
    EXPECT_EQ(added.count("drop: 3 elemente"), 1);
    // A single new line in all: the imports, replaced here by the recorder, add none of their own.
    EXPECT_EQ(added.count('\n'), 1);
}

TEST(ContentRows, SlotsTakeTheTimelineAndTheInspector) {
    Content c;
    // Both are made without a parent; the view takes them into its own tree, which is also what
    // lets geo() map them.
    auto* timeline = new QWidget;
    auto* inspector = new QWidget;
    c.view.setTimelineArea(timeline);
    c.view.setInspector(inspector);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(c.view.timelineArea(), timeline);
    // Works out to 833 × 602 px from the top left under the toolbar: the middle row less the
    // column and the divider.
    EXPECT_EQ(c.geo(timeline), QRect(0, 46, 1180 - 340 - 7, 700 - 46 - 28 - 24));
    EXPECT_EQ(inspector->parentWidget(), c.view.inspectorColumn());
    EXPECT_EQ(c.geo(inspector).width(), 340);
}

TEST(ContentRows, RendersAloneAtAGivenSizeAndRatio) {
    ViewFixture f;
    ContentView view(*f.state);
    const QImage image = view.renderImage(QSize(1180, 700), 2);
    EXPECT_EQ(image.size(), QSize(2360, 1400));
    EXPECT_EQ(image.devicePixelRatio(), 2);
    // Pixels are counted in the image, not in the view: at ratio 2, (1000, 600) is the point (500,
    // 300), inside the empty timeline area.
    EXPECT_EQ(image.pixelColor(1000, 600), f.state->pal().bg);
}
