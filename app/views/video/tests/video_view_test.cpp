// The video monitor view, its dock, the toolbar buttons and the separate
// window, offscreen on the application's model with videos made by the
// ffmpeg command line. Grabs go to <build>/artefacts/video.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QMimeData>
#include <QTest>
#include <QWindow>

#include "controls/key_button.h"
#include "controls/static_render.h"
#include "model/files/session.h"
#include "model/video_part.h"
#include "shell/core/modal_count.h"
#include "shell/theme/surface.h"
#include "video/monitor/tests/video_fixtures.h"
#include "video/monitor/video_monitor.h"
#include "views/common/tests/view_fixture.h"
#include "views/common/tone.h"
#include "views/video/video_dock.h"
#include "views/video/video_monitor_view.h"
#include "views/video/video_picture.h"
#include "views/video/video_texts.h"
#include "views/video/video_toolbar_buttons.h"
#include "views/video/video_window.h"

namespace zuvo::app {
namespace {

using test::ViewFixture;

// Waits up to 20 s for a load to settle. Ready counts only once the still exists too; the other
// states apart from Loading end the wait at once, so a true result does not mean that the video
// can be shown, and callers check the state or the message themselves.
bool waitReady(VideoMonitor& m) {
    return QTest::qWaitFor(
        [&] {
            return !m.state().is(VideoState::Kind::Loading) && (!m.state().is(VideoState::Kind::Ready) || m.still());
        },
        20000);
}

TEST(VideoTexts, SizesAndTexts) {
    using namespace videoview;
    EXPECT_EQ(durationText(125.25), "2:05.250");
    EXPECT_EQ(durationText(7.5), "0:07.500");
    // In the language's number format, halves away from zero.
    struct Start {
        std::int64_t offset;
        double fps;
        const char* text;
        Lang lang = Lang::en;
    };
    // At 48 samples per ms, 1920 is 40 ms, or 1 frame at 25 fps. The halves show in 2400 (1.25
    // frames, shown as 1.3) and 480 (0.25, shown as 0.3), while -480 at 24 fps is -0.24 and gives
    // -0.2. A rate of 0 gives the same text as 1.
    for (const Start& s : {Start{0, 25, "0.0 ms · 0.0 frames"}, Start{1920, 25, "40.0 ms · 1.0 frames"},
                           Start{-480, 24, "-10.0 ms · -0.2 frames"}, Start{2400, 25, "50.0 ms · 1.3 frames"},
                           Start{480, 25, "10.0 ms · 0.3 frames"}, Start{24000, 0, "500.0 ms · 0.5 frames"},
                           Start{24000, 1, "500.0 ms · 0.5 frames"}, Start{0, 25, "0,0 ms · 0,0 cadre", Lang::ro},
                           Start{-480, 24, "-10,0 ms · -0,2 fotogramas", Lang::es}})
        EXPECT_EQ(startValue(s.offset, s.fps, s.lang), QString::fromUtf8(s.text)) << s.offset << " at " << s.fps;
    EXPECT_TRUE(infoLine({1920, 1080}, 25, 125.25, true, Lang::en)
                    .startsWith("1920×1080 · 25 fps · 2:05.250 · Video sound is off"));
    EXPECT_TRUE(infoLine({640, 360}, 29.97002997, 1, false, Lang::en).contains(" · 29.97 fps · "));
    EXPECT_TRUE(infoLine({640, 360}, 29.97002997, 1, false, Lang::ro).contains(" · 29,97 fps · "));
    EXPECT_TRUE(infoLine({640, 360}, 30, 1, false, Lang::en).endsWith(" (no audio track)"));

    struct Picture {
        QSizeF size;
        std::optional<double> budget;
        std::optional<double> expect;
    };
    // At a width of 340, 16:9 needs 340 × 9 / 16 = 191.25 and fits; 1080×1920 would need about 604
    // and is cut to the 220 budget; 4000×100 would need 8.5 and is raised to 80. A size with a
    // zero side takes the whole budget, and no budget means no height.
    for (const Picture& p :
         {Picture{{16, 9}, 220.0, 191.25}, Picture{{1080, 1920}, 220.0, 220.0}, Picture{{4000, 100}, 220.0, 80.0},
          Picture{{0, 9}, 150.0, 150.0}, Picture{{16, 9}, std::nullopt, std::nullopt}})
        EXPECT_EQ(pictureHeight(p.size, 340, p.budget), p.expect) << p.size.width() << "×" << p.size.height();
    // The first result, 440, is 55 % of 800. A wish of 220 below that limit stays, and 150 offers
    // too little, so the floor of 100 decides.
    EXPECT_DOUBLE_EQ(dockBudget(800, 600), 440);
    EXPECT_EQ(dockBudget(800, 220), 220);
    EXPECT_EQ(dockBudget(150, 300), 100);
    // Each event adds a quarter of the translation since the press, not since the last event: 220
    // + 2.5 + 5 + 7.5 = 235.
    double h = VideoDock::kDefaultHeight;
    for (double dy : {10.0, 20.0, 30.0}) h = draggedHeight(h, dy);
    EXPECT_EQ(h, 235);
    EXPECT_EQ(draggedHeight(500, 400), 520);
    EXPECT_EQ(draggedHeight(120, -400), 100);
}

// The messages on the near-black backdrop read at 4.5:1 at least in every
// style and scheme; the palettes' dim colour already does in the dark ones.
TEST(VideoTexts, MessagesOnTheBackdropAreReadable) {
    const QColor backdrop = VideoPicture::backdrop();
    // Shows first that the adjustment is needed: the light console grey alone would miss the 4.5
    // demanded below.
    EXPECT_NEAR(contrastRatio(palette(Direction::console, false).dim, backdrop), 2.7, 0.1) << "the light grey";
    for (const Direction direction : {Direction::console, Direction::cabina})
        for (const bool dark : {false, true}) {
            const Palette pal = palette(direction, dark);
            const QColor c = VideoPicture::messageColour(pal);
            EXPECT_GE(contrastRatio(c, backdrop), 4.5) << int(direction) << dark;
            // A colour that already reads is passed through unchanged; one that does not is
            // lightened just past the limit, which the 4.7 bound checks.
            if (dark) EXPECT_EQ(c, pal.dim) << int(direction);
            else EXPECT_LT(contrastRatio(c, backdrop), 4.7) << "no lighter than needed";
        }
    // The ends of the scale pin the formula itself: 21 for black on white, 1 for equal colours. A
    // wrong ratio could otherwise let the loop above pass.
    EXPECT_DOUBLE_EQ(contrastRatio(Qt::black, Qt::white), 21);
    EXPECT_DOUBLE_EQ(contrastRatio(QColor(0x57, 0x57, 0x57), QColor(0x57, 0x57, 0x57)), 1);
}

// Gives each test its own model, settings and directory in fx, with the language set to English
// for the expected texts.
class VideoView : public ::testing::Test {
protected:
    VideoView() : fx(true) {
        fx.settings.setText("lang", "en");
        // The log goes into the fixture's directory so that a test can read it back. The variable
        // belongs to the whole process, hence the unset in the destructor.
        qputenv("ZUVO_LOG_FILE", QFile::encodeName(fx.dir.filePath("ZUVO.log")));
    }
    ~VideoView() override { qunsetenv("ZUVO_LOG_FILE"); }
    VideoMonitor& monitor() { return fx.model->videoPart().monitor(); }
    // Grabs `w` at the height its sections take (docked) or as it is.
    QImage grab(QWidget& w, const QString& name) {
        // Pending events are handled before measuring and again after the resize, so that the
        // layout is settled both times. The size stays changed afterwards: later steps of a test
        // see the widget as this call left it.
        QCoreApplication::processEvents();
        if (!w.isWindow() || w.sizePolicy().verticalPolicy() == QSizePolicy::Fixed) {
            QLayout* l = w.layout();
            w.resize(w.width(),
                     l->hasHeightForWidth() ? l->totalHeightForWidth(w.width()) : l->totalSizeHint().height());
            QCoreApplication::processEvents();
        }
        const QImage image = w.grab().toImage();
        test::saveArtefact(image, name);
        return image;
    }
    ViewFixture fx;
};

TEST_F(VideoView, PictureFollowsTheStateAndTheFooterShowsOnlyWhenReady) {
    VideoMonitorView view(*fx.state, false);
    view.resize(340, 420);
    view.setPictureBudget(220);
    setThemePalette(&view, fx.state->pal());
    view.show();
    EXPECT_EQ(view.picture()->messageText(), L(K::videoDropHint, Lang::en));
    EXPECT_FALSE(view.footer()->isVisible());
    grab(view, "none");

    monitor().load(QUrl::fromLocalFile(test::patternClip()), 0);
    // No event has been handled since load, so this sees the state that load itself set.
    EXPECT_EQ(monitor().state(), VideoState::loading());
    EXPECT_TRUE(view.picture()->messageText().isEmpty());
    EXPECT_FALSE(view.footer()->isVisible());
    grab(view, "loading");
    ASSERT_TRUE(waitReady(monitor()));
    // Ready does not mean painted, hence the polling of a pixel near the middle of the 340 ×
    // 191.25 picture until it leaves the backdrop colour.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view.picture()->grab().toImage().pixelColor(170, 95) != VideoPicture::backdrop(); }, 5000))
        << "the picture is painted";
    EXPECT_TRUE(view.footer()->isVisible());
    EXPECT_EQ(view.fileNameText(), "pattern.mov");
    EXPECT_TRUE(view.infoText().startsWith("1280×720 · 25 fps · 0:04.000 · ")) << view.infoText().toStdString();
    EXPECT_TRUE(view.infoText().endsWith("only the ZUVO mix is heard."));
    EXPECT_TRUE(view.button("extract")->isVisible());
    EXPECT_EQ(*view.pictureH(), 191.25);
    grab(view, "ready");

    // The transport stays at 0: the offset puts it before and after the video.
    monitor().setOffset(48000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !monitor().seeking(); }, 5000));
    EXPECT_EQ(view.picture()->badgeText(), "video not started yet");
    grab(view, "badge_before");
    monitor().setOffset(-48000 * 5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !monitor().seeking(); }, 5000));
    EXPECT_EQ(view.picture()->badgeText(), "video ended");
    grab(view, "badge_after");
    monitor().setOffset(0);
    EXPECT_TRUE(view.picture()->badgeText().isEmpty());

    monitor().restore(VideoRef{fx.dir.filePath("gone.mov"), 960});
    EXPECT_EQ(view.picture()->messageText(), L(K::videoMissing, Lang::en));
    EXPECT_EQ(view.picture()->messageButton()->spec().label, L(K::videoRelink, Lang::en));
    const QLabel* message = view.picture()->findChild<QLabel*>("message");
    ASSERT_TRUE(message);
    EXPECT_GE(contrastRatio(message->palette().color(QPalette::WindowText), VideoPicture::backdrop()), 4.5);
    grab(view, "missing");

    monitor().load(QUrl::fromLocalFile(test::coverArtMp4()), 0);
    // Here waitReady returns on a state other than Ready: the file has no usable video track.
    ASSERT_TRUE(waitReady(monitor()));
    EXPECT_EQ(view.picture()->messageText(), L(K::videoNoTrack, Lang::en));
    EXPECT_EQ(view.picture()->messageButton()->spec().label, L(K::videoAdd, Lang::en));
    grab(view, "unsupported");
}

TEST_F(VideoView, StartRowAndOffsetButtonsMoveTheVideoAndSaveTheSession) {
    VideoMonitorView view(*fx.state, false);
    view.resize(340, 480);
    view.setPictureBudget(220);
    setThemePalette(&view, fx.state->pal());
    view.show();
    monitor().load(QUrl::fromLocalFile(test::twoStreamClip()), 0);
    ASSERT_TRUE(waitReady(monitor()));
    EXPECT_TRUE(view.button("extract")->isVisible());
    EXPECT_EQ(view.button("minus1")->spec().label, QString(QChar(0x2212)) + "1");
    struct Row {
        const char* button;
        std::int64_t offset;
        const char* start;
    };
    // The rows run in sequence, each from the offset the previous one left. plus1 and minus1 move
    // by a frame, 1920 samples at 25 fps; plus10 and minus10 by 10 ms, 480 samples: 0 + 1920 + 480
    // - 1920 - 480 - 480 = -480, then zero resets it. Reordering them changes the expected values.
    const Row rows[] = {{"plus1", 1920, "40.0 ms · 1.0 frames"},     {"plus10", 2400, "50.0 ms · 1.3 frames"},
                        {"minus1", 480, "10.0 ms · 0.3 frames"},     {"minus10", 0, "0.0 ms · 0.0 frames"},
                        {"minus10", -480, "-10.0 ms · -0.3 frames"}, {"zero", 0, "0.0 ms · 0.0 frames"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.button);
        QTest::mouseClick(view.button(row.button), Qt::LeftButton);
        EXPECT_EQ(monitor().offsetSamples(), row.offset);
        EXPECT_EQ(view.startText(), row.start);
        // Read right after the click, so the save must have happened by the time the click
        // returns.
        QFile session(SessionFile::path());
        ASSERT_TRUE(session.open(QIODevice::ReadOnly));
        const QJsonObject saved = QJsonDocument::fromJson(session.readAll()).object();
        // The default of -1 tells a missing key from a stored 0.
        EXPECT_EQ(saved["video"].toObject()["offsetSamples"].toInteger(-1), row.offset);
    }
    QFile log(qEnvironmentVariable("ZUVO_LOG_FILE"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains("decalaj 1920 eșantioane (40.0 ms)"));
    EXPECT_TRUE(text.contains("decalaj -480 eșantioane (-10.0 ms)"));
    // A running extraction: the button waits, the bar and the cancel show.
    fx.model->videoPart().setExtracting(0.4);
    KeyButton* extract = view.button("extract");
    EXPECT_EQ(extract->spec().label, "Extracting sound…");
    EXPECT_FALSE(extract->isEnabled());
    ASSERT_TRUE(view.button("cancel")->isVisible());
    grab(view, "footer_extracting");
    QTest::mouseClick(view.button("cancel"), Qt::LeftButton);
    // The flag is what the click must raise; with no extraction running to answer it, the test
    // clears the extracting state itself.
    EXPECT_TRUE(monitor().extractFlag()->cancel);
    fx.model->videoPart().setExtracting(std::nullopt);
    EXPECT_EQ(extract->spec().label, "Extract sound as track…");
    EXPECT_TRUE(extract->isEnabled());
    EXPECT_FALSE(view.button("cancel")->isVisible());
    grab(view, "footer");

    // A name from the disk is shown as written, tags and all.
    const QString odd = fx.dir.filePath("<i>take 1.mov");
    ASSERT_TRUE(QFile::copy(test::twoStreamClip(), odd));
    monitor().load(QUrl::fromLocalFile(odd), 0);
    ASSERT_TRUE(waitReady(monitor()));
    auto* name = view.findChild<QLabel*>("fileName");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_EQ(name->text(), "<i>take 1.mov");
    // The tooltip escapes the name instead, because Qt shows a tooltip that looks like markup as
    // rich text.
    EXPECT_TRUE(name->toolTip().contains("&lt;i&gt;take 1.mov"));
}

TEST_F(VideoView, AStillImageRenderShowsTheStillInsteadOfThePlayersFrame) {
    VideoMonitorView view(*fx.state, false);
    view.resize(340, 300);
    view.setPictureBudget(220);
    setThemePalette(&view, fx.state->pal());
    view.show();
    // The frame-number clip: the still is frame 0 (black), the player shows
    // frame 100 once the video starts 4 s before the transport.
    monitor().load(QUrl::fromLocalFile(test::framesClip()), 0);
    ASSERT_TRUE(waitReady(monitor()));
    monitor().setOffset(-48000 * 4);
    // Grabs anew on each call, with pending events handled first so that a changed mode has
    // reached the widget. The red channel stands for brightness.
    auto centre = [&] {
        QCoreApplication::processEvents();
        const QImage image = view.picture()->grab().toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2).red();
    };
    // Both conditions are needed: the seek must be over and its frame painted, or the dark still
    // could be measured as the player's frame.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !monitor().seeking() && centre() > 80; }, 5000)) << centre();
    setStaticRender(&view, true);
    EXPECT_LT(centre(), 10) << "the still";
    setStaticRender(&view, false);
    EXPECT_GT(centre(), 80) << "the player's frame again";
}

TEST_F(VideoView, DropsImportEachFileOnItsOwnAndTheLastVideoStays) {
    VideoMonitorView view(*fx.state, false);
    view.resize(340, 300);
    setThemePalette(&view, fx.state->pal());
    view.show();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(test::framesClip()), QUrl::fromLocalFile(test::ntscClip()),
                  QUrl::fromLocalFile(test::rotatedClip())});
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // event is protected in QWidget but public in QObject; the call is virtual, so the view's own
    // handling still runs.
    static_cast<QObject&>(view).event(&drop); // as the drag manager delivers it
    EXPECT_TRUE(drop.isAccepted());
    // Waits for the last path first: waitReady alone could return on one of the earlier two files.
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor().ref() && monitor().ref()->path == test::rotatedClip(); }, 5000));
    ASSERT_TRUE(waitReady(monitor()));
    EXPECT_EQ(monitor().displaySize(), QSizeF(240, 320));
}

TEST_F(VideoView, DockToolbarAndTheSeparateWindowFollowTheMode) {
    QWidget column;
    column.resize(340, 800);
    auto* dock = new VideoDock(*fx.state, monitor(), &column);
    dock->resize(340, 500);
    VideoToolbarButtons toolbar(*fx.state);
    // The controller asks for the window through the function below, which builds it at the first
    // request and returns the same one afterwards. The QPointer goes null by itself when the
    // window is deleted.
    QPointer<DetachedVideoWindow> window;
    VideoWindowController controller(
        monitor(),
        [&] {
            if (!window) {
                window = new DetachedVideoWindow(*fx.state);
                setThemePalette(window, fx.state->pal());
            }
            return window.data();
        },
        &column);
    setThemePalette(&column, fx.state->pal());
    column.show();
    toolbar.show();
    EXPECT_FALSE(dock->isVisible()) << "no video, no dock";
    EXPECT_FALSE(toolbar.showButton()->isVisible()) << "only the film button";

    // A name longer than the footer's first layout, shorter than the window.
    const QString named = fx.dir.filePath("interview_scene12_take3_final_grade.mov");
    ASSERT_TRUE(QFile::copy(test::framesClip(), named));
    monitor().load(QUrl::fromLocalFile(named), 0);
    ASSERT_TRUE(waitReady(monitor()));
    EXPECT_TRUE(dock->isVisible());
    EXPECT_TRUE(toolbar.showButton()->isVisible());
    EXPECT_TRUE(toolbar.showButton()->spec().on);
    EXPECT_EQ(*dock->view()->pictureH(), 220) << "the stored height by default";
    EXPECT_TRUE(dock->view()->infoText().endsWith("(no audio track)"));
    EXPECT_FALSE(dock->view()->button("extract")->isVisible()) << "no sound, no extraction row";

    QTest::mouseClick(dock->view()->button("detach"), Qt::LeftButton);
    EXPECT_EQ(monitor().mode(), VideoMode::Detached);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(dock->isVisible());
    EXPECT_EQ(window->windowTitle(), "ZUVO · Video");
    EXPECT_EQ(window->size(), QSize(640, 460));
    EXPECT_EQ(window->minimumSize(), QSize(320, 300));
    // The shown name depends on the width it gets, so the window's layout must have taken effect
    // before the two are compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(window->view()->fileNameShown(), window->view()->fileNameText()) << "a name that fits stays whole";
    test::saveArtefact(window->grab().toImage(), "detached");

    window->close();
    EXPECT_EQ(monitor().mode(), VideoMode::Docked) << "closing the window docks the monitor";
    EXPECT_TRUE(dock->isVisible());

    monitor().setMode(VideoMode::Detached);
    EXPECT_TRUE(window->isVisible());
    // The button first hides the detached monitor, and the next click brings it back docked, not
    // detached.
    QTest::mouseClick(toolbar.showButton(), Qt::LeftButton);
    EXPECT_EQ(monitor().mode(), VideoMode::Hidden) << "tv while detached hides";
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(toolbar.showButton()->spec().on);
    EXPECT_FALSE(dock->isVisible());
    QTest::mouseClick(toolbar.showButton(), Qt::LeftButton);
    EXPECT_EQ(monitor().mode(), VideoMode::Docked);

    // The handle: a quarter of the whole translation at every event.
    QWidget* handle = dock->handle();
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(100, 5));
    for (int dy : {10, 20, 30}) {
        // The press is at y = 5, so moves to 15, 25 and 35 are translations of 10, 20 and 30, and
        // the height goes 220 + 2.5 + 5 + 7.5 = 235. The release at 35 must add nothing more.
        QMouseEvent move(QEvent::MouseMove, QPointF(100, 5 + dy), handle->mapToGlobal(QPointF(100, 5 + dy)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &move);
    }
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(100, 35));
    EXPECT_EQ(fx.settings.number("videoH", 0), 235);
    // The window was created without a parent, so the test deletes it, while the monitor and the
    // fixture still exist.
    delete window;
}

TEST_F(VideoView, KeepOnTopFollowsTheApplicationTheModalsAndTheSetting) {
    DetachedVideoWindow window(*fx.state);
    setThemePalette(&window, fx.state->pal());
    Qt::ApplicationState app = Qt::ApplicationActive;
    // The real application state is replaced by a local variable. Changing it sends no event, so
    // the test calls updateLevel after each change; the modal count and the setting need no such
    // call.
    window.appState = [&] { return app; };
    window.show();
    // Kept for the comparison further down: changing window flags through QWidget can replace the
    // native window, which must not happen here.
    QWindow* const shownAs = window.windowHandle();
    window.updateLevel();
    EXPECT_TRUE(window.onTop()) << "active, no modal, setting absent";
    app = Qt::ApplicationInactive;
    window.updateLevel();
    EXPECT_FALSE(window.onTop()) << "another application in front";
    app = Qt::ApplicationActive;
    window.updateLevel();
    EXPECT_TRUE(window.onTop());
    EXPECT_TRUE(window.isVisible()) << "the flag changes in place";
    auto native = [&] { return window.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint); };
    EXPECT_TRUE(native()) << "the native window has it";
    // The count is entered twice to show that the level returns only with the last leave.
    ModalCount::shared().enter();
    ModalCount::shared().enter();
    EXPECT_FALSE(window.onTop()) << "two alerts open";
    ModalCount::shared().leave();
    EXPECT_FALSE(window.onTop()) << "one still open";
    ModalCount::shared().leave();
    EXPECT_TRUE(window.onTop());
    fx.settings.setBoolean("videoKeepOnTop", false);
    EXPECT_FALSE(window.onTop()) << "setting off";
    EXPECT_FALSE(native());
    EXPECT_EQ(window.windowHandle(), shownAs) << "never re-created";
    // Assistive technologies read the button by its name, as a switch; the
    // tooltip says what its state does.
    KeyButton* pin = window.view()->button("keepOnTop");
    QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(pin);
    ASSERT_TRUE(ax);
    // Sets the language, lets the change reach the button, then requires the spoken name to match
    // and to differ from the tooltip.
    const auto reads = [&](const char* lang, const char* name) {
        fx.settings.setText("lang", lang);
        QCoreApplication::processEvents();
        EXPECT_EQ(ax->text(QAccessible::Name), QString::fromUtf8(name)) << lang;
        EXPECT_NE(ax->text(QAccessible::Name), pin->toolTip()) << lang;
    };
    reads("ro", "Mereu deasupra");
    reads("es", "Siempre encima");
    reads("en", "Keep on top");
    EXPECT_TRUE(ax->state().checkable);
    EXPECT_FALSE(ax->state().checked);
    QTest::mouseClick(pin, Qt::LeftButton);
    EXPECT_EQ(fx.settings.boolean("videoKeepOnTop"), true);
    EXPECT_TRUE(window.onTop());
    EXPECT_EQ(pin->spec().icon, "pin.fill");
    EXPECT_TRUE(ax->state().checked);
}

} // namespace
} // namespace zuvo::app
