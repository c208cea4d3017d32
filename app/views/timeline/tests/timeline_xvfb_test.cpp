// ZUVO on an X server of its own (run under xvfb-run), started as the
// executable starts it, with three WAV files made with sox given as on the
// command line: before them the drop hint and 60 seconds of ruler; after
// them a header and a lane per track under the ruler, each lane's source
// waveform in its role's colour, the footer, and the playhead once the
// render is done. Grabs of the timeline go to the build's artefacts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "media/waveform/tests/pinned_font.h"
#include "media/waveform/window_ruler.h"
#include "model/project_model.h"
#include "model/project_roles.h"
#include "model/render_results.h"
#include "shell/core/settings.h"
#include "shell/shortcut_center.h"
#include "shell/theme/surface.h"
#include "shell/theme/system_scheme.h"
#include "shell/zuvo_app.h"
#include "views/main_window/content_view.h"
#include "views/main_window/main_window.h"
#include "views/timeline/lane_view.h"
#include "views/timeline/lanes_scroller.h"
#include "views/timeline/playhead_view.h"
#include "views/timeline/timeline_area.h"
#include "views/timeline/timeline_footer.h"
#include "views/timeline/track_header.h"

namespace zuvo::app {
namespace {

// Paints the widget into an image and writes it under the artefacts directory, made first if it is
// absent. A failed write is recorded but lets the test go on.
void saveGrab(QWidget* widget, const QString& name) {
    const QString dir = QStringLiteral(ZUVO_TIMELINE_ARTEFACTS);
    QDir().mkpath(dir);
    EXPECT_TRUE(widget->grab().save(dir + "/" + name)) << name.toStdString();
}

// Counts exact matches only, so pixels blended by antialiasing don't add to the total. QColor
// equality also compares the colour model, so the colour passed in must be RGB, as pixelColor
// returns.
int pixelsOf(const QImage& image, const QColor& colour) {
    int hits = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) hits += image.pixelColor(x, y) == colour;
    return hits;
}

TEST(TimelineOnX, ThreeSoxFilesGiveHeadersLanesFooterAndPlayhead) {
    // Another platform plugin ends the test here, before any file or window is made.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under xvfb-run";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The environment is set before the settings and the application are built, and child
    // processes started later inherit it. The paths lie in the temporary directory, which is
    // removed when the test returns.
    qputenv("ZUVO_SUPPORT_DIR", QFile::encodeName(dir.filePath("support")));
    qputenv("ZUVO_WORK_DIR", QFile::encodeName(dir.filePath("work")));
    qputenv("ZUVO_ENGINE_PATH", ZUVO_CLI);
    qputenv("ZUVO_NO_RESTORE", "1");

    const QString media = dir.filePath("media");
    QDir().mkpath(media);
    // -n means no input file; the rate and channel options before the path describe the output.
    // The files differ in length (3, 2.5 and 1 s), in channels and, for the last, in sample rate.
    const QList<QStringList> makes = {
        {"-n", "-r", "48000", "-c", "1", media + "/dialogue.wav", "synth", "3", "sine", "180", "tremolo", "3", "90",
         "vol", "0.7"},
        {"-n", "-r", "48000", "-c", "2", media + "/music.wav", "synth", "2.5", "sine", "110", "sine", "165", "fade",
         "0.5", "2.5", "0.8", "vol", "0.5"},
        {"-n", "-r", "44100", "-c", "1", media + "/sfx.wav", "synth", "1", "pinknoise", "fade", "0", "1", "0.9"},
    };
    // A sox that can't be started returns -2 and one that crashes -1, so both stop the test here
    // as a bad exit code does.
    for (const auto& args : makes) ASSERT_EQ(QProcess::execute("sox", args), 0) << args.join(' ').toStdString();

    Settings settings(dir.filePath("settings.json"));
    settings.setText("lang", "en");
    SystemScheme scheme(ColorScheme::dark, nullptr);
    ProjectModel model(false, settings);
    ShortcutCenter center(settings);
    {
        // The application holds on to objects declared outside this block, so the block's end
        // destroys it and its window first, while the model is still there for cancelRender below.
        ZuvoApp app(settings, model, center, scheme);
        app.start();
        MainWindow* window = app.mainWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        window->resize(1180, 760);
        auto* area = qobject_cast<TimelineArea*>(window->content()->timelineArea());
        ASSERT_TRUE(area);
        // Under X a resize is completed through events; this runs the event loop so the layout can
        // follow before anything is measured or grabbed.
        QTest::qWait(50);

        // Empty: the drop hint and a minute of ruler.
        auto* hint = area->findChild<QWidget*>("dropHint");
        ASSERT_TRUE(hint);
        EXPECT_TRUE(hint->isVisible());
        // The same state as the geometry table's case without an interval: 60 seconds stand in for
        // the length.
        EXPECT_FALSE(area->geometry().hasInterval);
        EXPECT_DOUBLE_EQ(area->geometry().dur, 60);
        auto* ruler = area->findChild<WindowRuler*>("ruler");
        ASSERT_TRUE(ruler);
        EXPECT_TRUE(ruler->isVisible());
        saveGrab(area, "xvfb_empty.png");

        // The order matters: the checks below take index 0 as dialogue, 1 as music and 2 as
        // effects.
        app.openFiles({QUrl::fromLocalFile(media + "/dialogue.wav"), QUrl::fromLocalFile(media + "/music.wav"),
                       QUrl::fromLocalFile(media + "/sfx.wav")});
        // Keeps events running while it waits, for up to 30 seconds, so work that reports back
        // through the event loop can finish.
        ASSERT_TRUE(QTest::qWaitFor([&] { return model.tracks().size() == 3; }, 30000));
        // Such short files may already be rendered by now, so the hidden playhead is checked only
        // while there is no report. No events run between the two lines to change that.
        if (!model.results().report()) {
            EXPECT_FALSE(area->lanes()->playhead()->isVisible()) << "no playhead before the render";
        }
        // Both conditions are needed: a report alone could belong to an earlier render while a new
        // one is still running.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return model.results().report().has_value() && !model.results().rendering(); }, 120000));
        // One role each, as the editor would set them, so that each lane has its own colour.
        setRole(model, model.tracks()[1].id, Role::Music);
        setRole(model, model.tracks()[2].id, Role::Sfx);
        // Gives a render caused by the role changes time to start. Without the pause the next wait
        // could pass at once on the report already present.
        QTest::qWait(100);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return model.results().report().has_value() && !model.results().rendering(); }, 120000));
        // The model can be done before the widgets are; this lets pending layout and paint events
        // run before the checks.
        QTest::qWait(100);

        EXPECT_FALSE(hint->isVisible());
        // These two sizes must stop the test when wrong, since the loop below indexes both lists
        // up to 2.
        ASSERT_EQ(area->headers().size(), 3u);
        ASSERT_EQ(area->lanes()->lanes().size(), 3u);
        // The first track's role was not set above, so Dialogue is what it has from being opened.
        const Role kRoles[] = {Role::Dialogue, Role::Music, Role::Sfx};
        // Positions are compared in the area's coordinates, because a widget's own position is
        // relative to its parent. The point at y = height is just below the ruler, so a lane that
        // touches it passes.
        const int rulerBottom = ruler->mapTo(area, QPoint(0, ruler->height())).y();
        for (std::size_t i = 0; i < 3; ++i) {
            TrackHeader* header = area->headers()[i];
            LaneView* lane = area->lanes()->lanes()[i];
            EXPECT_TRUE(header->isVisible()) << i;
            EXPECT_TRUE(lane->isVisible()) << i;
            const int laneTop = lane->mapTo(area, QPoint(0, 0)).y();
            EXPECT_EQ(header->mapTo(area, QPoint(0, 0)).y(), laneTop) << "header and lane share a row " << i;
            EXPECT_GE(laneTop, rulerBottom) << "lane under the ruler " << i;
            EXPECT_EQ(lane->spec().role, kRoles[i]) << i;
            // Taken from the lane's own role and palette, so the test follows the theme instead of
            // fixing colour values.
            const QColor colour = waveColour(lane->spec().role, themePalette(lane));
            // The grab covers the lane alone, so the role's colour elsewhere in the window can't
            // satisfy this. More than 50 exact pixels are asked for, so a few stray ones don't
            // pass as a waveform.
            EXPECT_GT(pixelsOf(lane->grab().toImage(), colour), 50)
                << "lane " << i << " role " << text(lane->spec().role).toStdString();
        }
        EXPECT_TRUE(area->footer()->isVisible());
        EXPECT_EQ(area->footer()->height(), 30);
        EXPECT_TRUE(area->lanes()->playhead()->isVisible());
        saveGrab(area, "xvfb_three_files.png");
        saveGrab(window, "xvfb_three_files_window.png");
    }
    // Runs after the window is gone and before the model and the temporary directory are
    // destroyed.
    model.cancelRender();
    qunsetenv("ZUVO_ENGINE_PATH");
}

} // namespace
} // namespace zuvo::app
