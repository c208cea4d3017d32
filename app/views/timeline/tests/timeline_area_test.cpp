// The timeline area on a project model: widget tree, the empty project, a
// rendered project of the engine's fixtures, seeking, re-centring, the
// header's volume gesture and its rows at every row height.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "controls/key_button.h"
#include "controls/level_slider.h"
#include "controls/param_field.h"
#include "controls/segmented.h"
#include "controls/static_render.h"
#include "media/waveform/tests/pinned_font.h"
#include "media/waveform/window_ruler.h"
#include "model/project_model.h"
#include "model/records/project_file.h"
#include "model/records/tests/test_tracks.h"
#include "model/render_results.h"
#include "model/timeline_span.h"
#include "model/transport.h"
#include "model/undo_history.h"
#include "model/view_state.h"
#include "shell/core/settings.h"
#include "shell/theme/surface.h"
#include "shell/theme/system_scheme.h"
#include "shell/theme/typo.h"
#include "views/common/window_state.h"
#include "views/timeline/header_values.h"
#include "views/timeline/lane_view.h"
#include "views/timeline/lanes_scroller.h"
#include "views/timeline/playhead_view.h"
#include "views/timeline/text_item.h"
#include "views/timeline/timeline_area.h"
#include "views/timeline/timeline_footer.h"
#include "views/timeline/track_header.h"

namespace zuvo::app {
namespace {

QString cli() { return qEnvironmentVariable("ZUVO_TEST_CLI"); }

QString readText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class Timeline : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        qputenv("ZUVO_WORK_DIR", QFile::encodeName(dir_.filePath("work")));
        qputenv("ZUVO_LOG_FILE", QFile::encodeName(dir_.filePath("ZUVO.log")));
        qputenv("ZUVO_ENGINE_PATH", QFile::encodeName(cli()));
        settings_ = std::make_unique<Settings>(dir_.filePath("settings.json"));
        settings_->setText("lang", "en");
        model_ = std::make_unique<ProjectModel>(false, *settings_);
        state_ = std::make_unique<WindowState>(*model_, *settings_, scheme_);
        area_ = std::make_unique<TimelineArea>(*state_);
        setThemePalette(area_.get(), palette(Direction::console, true));
        area_->resize(1000, 560);
        area_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(area_.get()));
    }
    void TearDown() override {
        area_.reset();
        state_.reset();
        if (model_) QCoro::waitFor(model_->settled());
        model_.reset();
        qunsetenv("ZUVO_ENGINE_PATH");
        qunsetenv("ZUVO_WORK_DIR");
        qunsetenv("ZUVO_LOG_FILE");
    }
    // Three files made with sox (two mono, one stereo), rendered.
    void renderFixtures() {
        ASSERT_NO_FATAL_FAILURE(makeMedia());
        model_->commit(Change::replace(media_));
        QCoreApplication::processEvents();
        QCoro::waitFor(model_->settled());
        ASSERT_TRUE(model_->results().report());
        QCoreApplication::processEvents();
    }
    // The three files and their tracks in media_: 3 s at 0, 2.5 s at
    // 0.5 s, 1 s at 44.1 kHz at -0.1 s.
    void makeMedia() {
        ASSERT_FALSE(cli().isEmpty()) << "ZUVO_TEST_CLI is not set";
        const QString d = dir_.filePath("media");
        QDir().mkpath(d);
        const QList<QStringList> makes = {
            {"-n", "-r", "48000", "-c", "1", d + "/dialog.wav", "synth", "3", "sine", "180", "tremolo", "3", "90",
             "vol", "0.7"},
            {"-n", "-r", "48000", "-c", "2", d + "/music.wav", "synth", "2.5", "sine", "110", "sine", "165", "fade",
             "0.5", "2.5", "0.8", "vol", "0.5"},
            {"-n", "-r", "44100", "-c", "1", d + "/sfx.wav", "synth", "1", "pinknoise", "fade", "0", "1", "0.9"},
        };
        for (const auto& args : makes) ASSERT_EQ(QProcess::execute("sox", args), 0) << args.join(' ').toStdString();
        media_ = {track("dialog", d + "/dialog.wav", Role::Dialogue, 0),
                  track("music", d + "/music.wav", Role::Music, 24000), track("sfx", d + "/sfx.wav", Role::Sfx, -4800)};
    }
    int logCount(const QString& text) { return readText(dir_.filePath("ZUVO.log")).count(text); }
    LanesScroller* lanes() { return area_->lanes(); }
    QPoint laneAt(double laneX, int row = 0) {
        const double o = lanes()->offset();
        return QPoint(int(std::lround(laneX - o)), 32 + row * (96 + 6) + 40);
    }
    void saveGrab(const QString& name) {
        const QString dir = QStringLiteral(ZUVO_TIMELINE_ARTEFACTS);
        QDir().mkpath(dir);
        EXPECT_TRUE(area_->grab().save(dir + "/" + name));
    }

    QTemporaryDir dir_;
    std::vector<Track> media_;
    std::unique_ptr<Settings> settings_;
    std::unique_ptr<ProjectModel> model_;
    SystemScheme scheme_{ColorScheme::dark, nullptr};
    std::unique_ptr<WindowState> state_;
    std::unique_ptr<TimelineArea> area_;
};

TEST_F(Timeline, EmptyProjectShowsTheHintAndSixtySecondsOfRuler) {
    const auto& g = area_->geometry();
    EXPECT_FALSE(g.hasInterval);
    EXPECT_DOUBLE_EQ(g.dur, 60);
    const double w = area_->verticalScroll()->viewport()->width();
    EXPECT_DOUBLE_EQ(g.avail, std::max(w - 268, 200.0));
    auto* hint = area_->findChild<QWidget*>("dropHint");
    ASSERT_TRUE(hint);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->geometry(), QRect(10, 40, 244, 120));
    EXPECT_EQ(lanes()->geometry().topLeft(), QPoint(254, 8));
    EXPECT_EQ(lanes()->width(), int(std::lround(g.avail + 20)));
    EXPECT_EQ(lanes()->columnHeight(), 26 + 6 + 120);
    auto* ruler = area_->findChild<WindowRuler*>("ruler");
    ASSERT_TRUE(ruler);
    EXPECT_TRUE(ruler->isVisible());
    EXPECT_EQ(ruler->geometry().height(), 26);
    EXPECT_FALSE(lanes()->playhead()->isVisible()) << "no interval, no playhead";
    auto* footer = area_->findChild<TimelineFooter*>("timelineFooter");
    ASSERT_TRUE(footer);
    EXPECT_EQ(footer->height(), 30);
    EXPECT_EQ(footer->geometry().bottom(), area_->height() - 1);
    saveGrab("timeline_empty.png");
}

TEST_F(Timeline, RenderedFixturesShowHeadersLanesAndThePlayhead) {
    renderFixtures();
    ASSERT_EQ(area_->headers().size(), 3u);
    ASSERT_EQ(lanes()->lanes().size(), 3u);
    EXPECT_TRUE(lanes()->playhead()->isVisible());
    const auto& g = area_->geometry();
    EXPECT_TRUE(g.hasInterval);
    EXPECT_EQ(g.istart, -4800);
    // Rows line up: header i and lane i at the same height in the grid.
    for (int i = 0; i < 3; ++i) {
        const QRect h = area_->headers()[std::size_t(i)]->geometry();
        const QRect l = lanes()->lanes()[std::size_t(i)]->geometry();
        EXPECT_EQ(h, QRect(10, 40 + i * 102, 244, 96)) << i;
        EXPECT_EQ(l.top() + lanes()->y(), h.top()) << i;
        EXPECT_EQ(l.height(), 96) << i;
    }
    // Each lane draws its source waveform in its role's colour.
    const Palette pal = palette(Direction::console, true);
    const QColor colours[] = {pal.dialogueW, pal.musicW, pal.sfxW};
    for (int i = 0; i < 3; ++i) {
        const QImage image = lanes()->lanes()[std::size_t(i)]->grab().toImage();
        int hits = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) hits += image.pixelColor(x, y) == colours[i];
        EXPECT_GT(hits, 50) << "lane " << i;
    }
    saveGrab("timeline_fixtures.png");
}

// While a render is held (a full work disk, a missing file) the timeline
// keeps the project's scale, the span of its tracks as the engine renders
// it, and a body for each clip whose file's length is known; the status
// bar does not say that all is ready.
TEST_F(Timeline, AHeldRenderKeepsTheProjectsScaleAndClips) {
    ASSERT_NO_FATAL_FAILURE(makeMedia());
    const auto rendered = [&] {
        QCoreApplication::processEvents();
        QCoro::waitFor(model_->settled());
        QCoreApplication::processEvents();
    };
    const auto bodies = [&] {
        std::vector<std::int64_t> frames;
        for (const LaneView* lane : lanes()->lanes()) frames.push_back(lane->spec().sourceFrames);
        return frames;
    };
    // A work disk without room: no waveform, no mix.
    const QString full = dir_.filePath("engine-full");
    {
        QFile script(full);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho '{\"code\":\"E_IO\",\"event\":\"error\",\"message\":\"m\",\"reason\":"
                     "\"no_space\",\"path\":\"" +
                     QFile::encodeName(dir_.filePath("work")) + "\"}' >&2\nexit 2\n");
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    qputenv("ZUVO_ENGINE_PATH", QFile::encodeName(full));
    model_->commit(Change::replace(media_));
    rendered();
    ASSERT_TRUE(model_->results().renderBlocked());
    EXPECT_TRUE(model_->results().srcWaves().empty());
    const TimelineGeometry held = area_->geometry();
    EXPECT_TRUE(held.hasInterval);
    EXPECT_EQ(held.istart, -4800);
    EXPECT_EQ(held.samples, 4800 + 144000) << "from -0.1 s to the dialogue's end at 3 s, not a minute";
    EXPECT_EQ(bodies(), (std::vector<std::int64_t>{144000, 120000, 48000}));

    // A file gone while the disk has room again: the same scale and clips.
    qputenv("ZUVO_ENGINE_PATH", QFile::encodeName(cli()));
    ASSERT_TRUE(QFile::rename(dir_.filePath("media/music.wav"), dir_.filePath("music.wav")));
    QCoro::waitFor(model_->render()); // the banner's Retry
    rendered();
    ASSERT_TRUE(model_->results().renderBlocked());
    EXPECT_EQ(area_->geometry().istart, held.istart);
    EXPECT_EQ(area_->geometry().samples, held.samples);
    EXPECT_EQ(bodies()[1], 120000) << "the missing file keeps the length it had";

    // Back: the mix covers the span the timeline showed, and the waveforms
    // are as long as the clips were.
    ASSERT_TRUE(QFile::rename(dir_.filePath("music.wav"), dir_.filePath("media/music.wav")));
    QCoro::waitFor(model_->render());
    rendered();
    ASSERT_TRUE(model_->results().report());
    EXPECT_EQ(model_->results().report()->interval_start, held.istart);
    EXPECT_EQ(model_->results().report()->interval_samples, held.samples);
    EXPECT_EQ(bodies(), (std::vector<std::int64_t>{144000, 120000, 48000}));
}

// A project opened over another takes its scale from its own files at
// once, while its first render runs, not from the previous project's mix.
TEST_F(Timeline, AnOpenedProjectTakesItsScaleFromItsFilesAtOnce) {
    renderFixtures();
    ASSERT_EQ(area_->geometry().samples, 4800 + 144000);
    const QString file = dir_.filePath("media/long.wav");
    ASSERT_EQ(QProcess::execute("sox", {"-n", "-r", "48000", "-c", "1", file, "synth", "10", "sine", "220"}), 0);
    // An engine that takes its time, so that the check falls inside the render.
    const QString slow = dir_.filePath("engine-slow");
    {
        QFile script(slow);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nsleep 1\nexec '" + QFile::encodeName(cli()) + "' \"$@\"\n");
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    qputenv("ZUVO_ENGINE_PATH", QFile::encodeName(slow));
    ProjectFile doc;
    doc.tracks = {track("long", file, Role::Music, 50 * 48000)};
    model_->apply(doc.encode(), dir_.filePath("other.zuvo"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model_->results().rendering(); }, 10000));
    EXPECT_EQ(model_->results().report()->interval_samples, 4800 + 144000) << "the old mix is still the one held";
    EXPECT_EQ(area_->geometry().istart, 50 * 48000);
    EXPECT_EQ(area_->geometry().samples, 10 * 48000);
    EXPECT_NEAR(area_->geometry().contentW, area_->geometry().avail, 1) << "fit shows it whole";
    QCoro::waitFor(model_->settled());
    QCoreApplication::processEvents();
    EXPECT_EQ(area_->geometry().istart, 50 * 48000);
    EXPECT_EQ(area_->geometry().samples, 10 * 48000);
}

// Fit shows a project of three hours whole at any width: no scrolling, the
// last clip's end inside the view.
TEST_F(Timeline, FitShowsAProjectOfThreeHoursWhole) {
    ASSERT_NO_FATAL_FAILURE(makeMedia());
    std::vector<Track> tracks = media_;
    tracks[2].startSample = 3LL * 3600 * 48000;
    // No engine: nothing renders three hours, the files tell the span.
    qputenv("ZUVO_ENGINE_PATH", QFile::encodeName(dir_.filePath("no-engine")));
    model_->commit(Change::replace(tracks));
    QCoro::waitFor(model_->settled());
    for (int width = 1000; width <= 1600; width += 3) {
        area_->resize(width, 560);
        QCoreApplication::processEvents();
        const TimelineGeometry& g = area_->geometry();
        EXPECT_EQ(g.samples, 3LL * 3600 * 48000 + 48000) << width;
        EXPECT_EQ(lanes()->horizontalScrollBar()->maximum(), 0) << width;
        EXPECT_LE(g.xOf(g.istart + g.samples), g.avail) << width;
    }
}

// "Select farthest track" scrolls the track's row and the end of its clip
// into view, at a zoom that shows a small part of the project.
TEST_F(Timeline, TheFarthestTrackIsBroughtIntoView) {
    ASSERT_NO_FATAL_FAILURE(makeMedia());
    std::vector<Track> tracks;
    for (int i = 0; i < 7; ++i) {
        Track t = media_[0];
        t.id = QStringLiteral("t%1").arg(i);
        t.startSample = i == 5 ? 30 * 48000 : 0;
        tracks.push_back(t);
    }
    model_->commit(Change::replace(tracks));
    QCoro::waitFor(model_->settled());
    model_->viewState().setFit(false);
    model_->viewState().setPixelsPerSecond(200);
    QCoreApplication::processEvents();
    lanes()->horizontalScrollBar()->setValue(0);
    area_->verticalScroll()->verticalScrollBar()->setValue(0);
    ASSERT_EQ(model_->timelineSpan().farthestTrack(), QStringLiteral("t5"));
    const auto visible = [&] {
        const TrackHeader* header = area_->headers()[5];
        const QRect row(header->mapTo(area_->verticalScroll()->viewport(), QPoint(0, 0)), header->size());
        const double end = area_->geometry().xOf(33 * 48000);
        const double left = lanes()->offset();
        return area_->verticalScroll()->viewport()->rect().contains(row) && end >= left &&
               end <= left + lanes()->viewport()->width();
    };
    ASSERT_FALSE(visible());
    state_->revealTrack(QStringLiteral("t5"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(visible());
}

TEST_F(Timeline, ClickAndDragSeekAndLogOnce) {
    renderFixtures();
    const auto& g = area_->geometry();
    QWidget* vp = lanes()->viewport();
    const QPoint at = laneAt(300);
    QTest::mouseClick(vp, Qt::LeftButton, {}, at);
    const double laneX = at.x() + lanes()->offset();
    EXPECT_EQ(model_->transport().playhead(), g.seekSample(laneX));
    EXPECT_EQ(logCount("gest cronologie: clic"), 1);
    EXPECT_FALSE(model_->transport().scrubbing());

    QTest::mousePress(vp, Qt::LeftButton, {}, laneAt(100));
    QMouseEvent move(QEvent::MouseMove, QPointF(laneAt(160)), vp->mapToGlobal(QPointF(laneAt(160))), Qt::NoButton,
                     Qt::LeftButton, {});
    QCoreApplication::sendEvent(vp, &move);
    EXPECT_TRUE(model_->transport().scrubbing());
    EXPECT_EQ(model_->transport().playhead(), g.seekSample(160));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, laneAt(160));
    EXPECT_EQ(logCount("gest cronologie: tragere"), 1);
    EXPECT_EQ(logCount("gest cronologie: clic"), 1);
    EXPECT_FALSE(model_->transport().scrubbing());

    // A gesture that ends without a release clears scrubbing and logs nothing.
    QTest::mousePress(vp, Qt::LeftButton, {}, laneAt(200));
    EXPECT_TRUE(model_->transport().scrubbing());
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(lanes(), &deactivate);
    EXPECT_FALSE(model_->transport().scrubbing());
    QTest::mouseRelease(vp, Qt::LeftButton, {}, laneAt(200));
    EXPECT_EQ(logCount("gest cronologie: "), 2);

    // Clicks on the playhead reach the lanes.
    const QPoint onHead = lanes()->playhead()->geometry().center();
    QWidget* hit = vp->childAt(onHead);
    EXPECT_NE(hit, lanes()->playhead());
}

TEST_F(Timeline, ZoomChangesCentreThePlayheadAndPlaybackDoesNot) {
    renderFixtures();
    model_->transport().seek(model_->results().report()->interval_samples - 4800, false);
    const std::int64_t ph = model_->transport().playhead();
    QScrollBar* bar = lanes()->horizontalScrollBar();
    EXPECT_EQ(bar->value(), 0);
    // From the footer's field: leaves fit and zooms in.
    TimelineFooter* footer = area_->footer();
    model_->viewState().setFit(false);
    footer->zoomField()->setValue(0);
    emit footer->zoomField()->valueEdited(4000);
    EXPECT_FALSE(model_->viewState().fit());
    EXPECT_EQ(model_->viewState().pixelsPerSecond(), 4000);
    const double x = 10 + 4000.0 * double(ph) / 48000 + 0.5;
    EXPECT_NEAR(bar->value(), x - lanes()->viewport()->width() / 2.0, 1);
    EXPECT_NEAR(model_->viewState().timelineScrollX(), bar->value() - 10, 1);
    // Moving the playhead alone never scrolls.
    const int before = bar->value();
    model_->transport().seek(0, false);
    EXPECT_EQ(bar->value(), before);
    // Fit brings everything back into view.
    emit footer->fitButton()->clicked();
    EXPECT_TRUE(model_->viewState().fit());
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(Timeline, VolumeDragIsOneUndoStep) {
    renderFixtures();
    TrackHeader* header = area_->headers()[0];
    LevelSlider* slider = header->volumeSlider();
    const auto steps = model_->undoHistory().undoStack().size();
    emit slider->touched();
    emit slider->began();
    for (int i = 1; i <= 6; ++i) emit slider->valueEdited(-i);
    emit slider->ended();
    ASSERT_EQ(model_->undoHistory().undoStack().size(), steps + 1);
    EXPECT_EQ(model_->undoHistory().undoStack().back().label, "volum pistă");
    EXPECT_EQ(model_->tracks()[0].gainDb, -6);
    EXPECT_EQ(model_->selectedID(), model_->tracks()[0].id);

    // A real drag on the slider's face.
    area_->headers()[1]->volumeSlider();
    LevelSlider* s2 = area_->headers()[1]->volumeSlider();
    const QPoint knob(int(s2->knobCentrePx()) + 3, s2->height() / 2);
    QTest::mousePress(s2, Qt::LeftButton, {}, knob);
    for (int dx = 2; dx <= 20; dx += 2) {
        QMouseEvent move(QEvent::MouseMove, QPointF(knob + QPoint(-dx, 0)),
                         s2->mapToGlobal(QPointF(knob + QPoint(-dx, 0))), Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(s2, &move);
    }
    QTest::mouseRelease(s2, Qt::LeftButton, {}, knob + QPoint(-20, 0));
    ASSERT_EQ(model_->undoHistory().undoStack().size(), steps + 2);
    EXPECT_EQ(model_->undoHistory().undoStack().back().label, "volum pistă");
    EXPECT_LT(model_->tracks()[1].gainDb, 0);
}

TEST_F(Timeline, HeaderRemovesItsTrackAtOnce) {
    renderFixtures();
    const QString id = model_->tracks()[2].id;
    emit area_->headers()[2]->removeButton()->clicked();
    ASSERT_EQ(model_->tracks().size(), 2u);
    EXPECT_EQ(area_->headers().size(), 2u);
    QMenu* menu = area_->headers()[0]->makeMenu(area_.get());
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "Remove track from project");
    menu->actions()[0]->trigger();
    EXPECT_EQ(model_->tracks().size(), 1u);
    delete menu;
    QCoreApplication::processEvents();
    (void)id;
}

// The rows refill while a header removes its track: the removal still names
// and deselects the track that header showed, from its button and from its
// menu alike.
TEST_F(Timeline, RemovingEachOfThreeTracksLogsAndSelectsTheRightOnes) {
    struct Case {
        int row;          // the header whose track goes
        const char* sel;  // the selection before
        const char* left; // the tracks that stay
        const char* then; // the selection after
    };
    const Case cases[] = {
        {0, "a", "b,c", "b"}, {0, "b", "b,c", "b"}, {1, "b", "a,c", "a"},
        {1, "c", "a,c", "c"}, {2, "c", "a,b", "a"}, {2, "a", "a,b", "a"},
    };
    for (const bool viaMenu : {false, true})
        for (const Case& c : cases) {
            const std::string why =
                std::string(viaMenu ? "menu" : "button") + " row " + std::to_string(c.row) + " selected " + c.sel;
            model_->commit(
                Change::replace({track("a", "/m/a.wav", Role::Dialogue, 0), track("b", "/m/b.wav", Role::Music, 0),
                                 track("c", "/m/c.wav", Role::Sfx, 0)})
                    .quiet());
            model_->setSelectedID(QString(c.sel));
            ASSERT_EQ(area_->headers().size(), 3u);
            TrackHeader* header = area_->headers()[std::size_t(c.row)];
            const QString gone = QString(QChar('a' + c.row));
            ASSERT_EQ(header->spec().track.id, gone);
            const int logged = logCount("pistă eliminată: " + gone + " (");
            if (viaMenu) {
                std::unique_ptr<QMenu> menu(header->makeMenu(area_.get()));
                menu->actions()[0]->trigger();
            } else {
                emit header->removeButton()->clicked();
            }
            QStringList ids;
            for (const Track& t : model_->tracks()) ids << t.id;
            EXPECT_EQ(ids.join(','), c.left) << why;
            EXPECT_EQ(logCount("pistă eliminată: " + gone + " ("), logged + 1) << why;
            EXPECT_EQ(model_->selectedID(), QString(c.then)) << why;
            ASSERT_EQ(area_->headers().size(), 2u) << why;
            for (TrackHeader* h : area_->headers())
                EXPECT_EQ(h->spec().sel, h->spec().track.id == QString(c.then)) << why;
            QCoreApplication::processEvents();
        }
}

TEST_F(Timeline, OutdatedProcessedWaveformsDimTheLanes) {
    renderFixtures();
    Track louder = model_->tracks()[0];
    louder.gainDb = 3;
    model_->commit(Change::edit(louder));
    for (int i = 0; i < 200 && !model_->results().rendering(); ++i) QTest::qWait(5);
    model_->cancelRender();
    ASSERT_TRUE(model_->results().stale());
    EXPECT_EQ(lanes()->lanes()[0]->spec().opacity, 1) << "source waveforms are never outdated";
    model_->viewState().setWaveMode(WaveMode::Processed);
    EXPECT_EQ(lanes()->lanes()[0]->spec().opacity, 0.75);
    EXPECT_EQ(lanes()->ruler()->opacity(), 0.75);
    EXPECT_TRUE(area_->footer()->noteItem()->isVisible());
    EXPECT_EQ(area_->footer()->noteItem()->text(), "outdated — settings changed");
    saveGrab("timeline_processed_outdated.png");
}

// At the timeline's width in a window of the opening size, the footer holds
// one line in every language unless a note needs the room; once the note
// has gone, the footer is one line again.
TEST_F(Timeline, TheFooterTakesOneLineAgainWhenItsNoteHasGone) {
    renderFixtures();
    area_->resize(754, 560);
    model_->viewState().setWaveMode(WaveMode::Processed);
    TimelineFooter* footer = area_->footer();
    const auto lines = [&] {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        return footer->lineCount();
    };
    for (const char* lang : {"ro", "en", "es"}) {
        settings_->setText("lang", lang);
        EXPECT_FALSE(footer->noteItem()->isVisible()) << lang;
        EXPECT_EQ(lines(), 1) << lang;
        EXPECT_EQ(footer->height(), 30) << lang;
    }
    Track louder = model_->tracks()[0];
    louder.gainDb = 3;
    model_->commit(Change::edit(louder));
    EXPECT_EQ(footer->noteItem()->text(), "desactualizado — los ajustes cambiaron");
    QCoreApplication::processEvents();
    QCoro::waitFor(model_->settled());
    ASSERT_EQ(model_->results().procWaveSig(), model_->signature());
    EXPECT_FALSE(footer->noteItem()->isVisible());
    EXPECT_EQ(lines(), 1);
}

TEST_F(Timeline, StaticRenderDrawsTheWholeContent) {
    renderFixtures();
    model_->viewState().setFit(false);
    model_->viewState().setPixelsPerSecond(400);
    model_->viewState().setTimelineScrollX(300);
    // As a window drawn into an image: marked, then rendered.
    zuvo::app::setStaticRender(area_.get(), true);
    QImage image(area_->size(), QImage::Format_ARGB32_Premultiplied);
    area_->render(&image);
    const auto& g = area_->geometry();
    EXPECT_DOUBLE_EQ(g.visX, 0);
    EXPECT_DOUBLE_EQ(g.visW, g.contentW);
    EXPECT_EQ(lanes()->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(lanes()->lanes()[0]->spec().offset, -10);
    EXPECT_EQ(lanes()->lanes()[0]->spec().visW, g.contentW);
    saveGrab("timeline_static.png");
}

TEST_F(Timeline, CardStyleInTheLightPalette) {
    setThemePalette(area_.get(), palette(Direction::cabina, false));
    renderFixtures();
    model_->setSelectedID(model_->tracks()[1].id);
    Track muted = model_->tracks()[2];
    muted.mute = true;
    model_->commit(Change::edit(muted));
    QCoro::waitFor(model_->settled());
    QCoreApplication::processEvents();
    EXPECT_EQ(area_->headers()[1]->spec().sel, true);
    EXPECT_EQ(area_->headers()[2]->spec().opacity, 0.7);
    saveGrab("timeline_card_light.png");
}

TEST_F(Timeline, FooterControlsReachTheModelAndTheRows) {
    renderFixtures();
    TimelineFooter* footer = area_->footer();
    emit footer->vzoomSlider()->valueEdited(2.5);
    EXPECT_NEAR(model_->viewState().waveVZoom(), 5.657, 1e-3);
    EXPECT_EQ(footer->readout()->text(), "Display ×5.7");
    EXPECT_NEAR(lanes()->lanes()[0]->spec().vzoom, 5.657, 1e-3);
    emit footer->vzoomSlider()->valueEdited(6);
    EXPECT_EQ(model_->viewState().waveVZoom(), 32);
    emit footer->vzoomSlider()->valueEdited(-1);
    EXPECT_EQ(model_->viewState().waveVZoom(), 1);

    EXPECT_FALSE(footer->zoomSlider()->isVisible()) << "hidden in fit mode";
    emit footer->zoomSlider()->valueEdited(std::log2(192000.0));
    EXPECT_FALSE(model_->viewState().fit());
    EXPECT_NEAR(model_->viewState().pixelsPerSecond(), 192000, 1e-6);
    EXPECT_TRUE(footer->zoomSlider()->isVisible());
    EXPECT_TRUE(footer->zoomField()->isVisible());

    emit footer->rowSlider()->valueEdited(150);
    EXPECT_EQ(settings_->number("rowH"), 150);
    EXPECT_EQ(area_->headers()[1]->height(), 150);
    EXPECT_EQ(lanes()->lanes()[1]->height(), 150);
    EXPECT_EQ(lanes()->lanes()[1]->y(), 32 + 156);

    // Source waveforms carry the track volume, processed ones do not.
    Track quieter = model_->tracks()[0];
    quieter.gainDb = -6;
    model_->commit(Change::edit(quieter));
    EXPECT_NEAR(lanes()->lanes()[0]->spec().level, 0.501, 1e-3);
    emit footer->waveChoice()->chosen(1);
    EXPECT_EQ(model_->viewState().waveMode(), WaveMode::Processed);
    EXPECT_EQ(lanes()->lanes()[0]->spec().level, 1);
}

// The footer at the widths the window allows, in every language and state:
// nothing is cut or drawn over anything else; groups that do not fit go
// whole onto a second line; the processed note keeps its room whether it
// shows or not. An empty project has no processed note.
TEST_F(Timeline, FooterWrapsWholeGroupsAndNothingOverlaps) {
    TimelineFooter* footer = area_->footer();
    model_->viewState().setWaveMode(WaveMode::Processed);
    QCoreApplication::processEvents();
    EXPECT_FALSE(footer->noteItem()->isVisible()) << "no tracks";
    // Tracks that no engine renders: the note says nothing is rendered.
    ASSERT_NO_FATAL_FAILURE(makeMedia());
    qputenv("ZUVO_ENGINE_PATH", QFile::encodeName(dir_.filePath("no-engine")));
    model_->commit(Change::replace(media_));
    QCoro::waitFor(model_->settled());
    const int widths[] = {1600, 753, 530};
    for (const char* lang : {"ro", "en", "es"})
        for (const int width : widths)
            for (const bool processed : {false, true})
                for (const bool fit : {true, false}) {
                    const std::string why = std::string(lang) + " " + std::to_string(width) +
                                            (processed ? " processed" : " source") + (fit ? " fit" : " zoom");
                    settings_->setText("lang", lang);
                    model_->viewState().setWaveMode(processed ? WaveMode::Processed : WaveMode::Source);
                    model_->viewState().setFit(fit);
                    area_->resize(width, 560);
                    for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                    const int lines = footer->lineCount();
                    EXPECT_EQ(footer->height(), TimelineFooter::kHeight * lines) << why;
                    EXPECT_EQ(footer->geometry().bottom(), area_->height() - 1) << why;
                    if (width == 1600) {
                        EXPECT_EQ(lines, 1) << why;
                    }
                    if (width == 753 && !processed) {
                        EXPECT_EQ(lines, 1) << why;
                    }
                    EXPECT_LE(lines, 2) << why;
                    std::vector<QWidget*> items;
                    for (QWidget* g : footer->groups())
                        for (QWidget* w : g->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                            if (w->isVisible()) items.push_back(w);
                    ASSERT_GE(items.size(), 6u) << why;
                    for (QWidget* w : items) {
                        const QRect r(w->mapTo(footer, QPoint(0, 0)), w->size());
                        EXPECT_TRUE(footer->rect().contains(r)) << why << " " << w->objectName().toStdString();
                        EXPECT_GE(w->width(), std::min(w->sizeHint().width(), w->maximumWidth()))
                            << why << " " << w->objectName().toStdString();
                        for (QWidget* other : items) {
                            if (other == w) continue;
                            const QRect o(other->mapTo(footer, QPoint(0, 0)), other->size());
                            EXPECT_FALSE(r.intersects(o)) << why << " " << w->objectName().toStdString() << " over "
                                                          << other->objectName().toStdString();
                        }
                    }
                    TextItem* note = footer->noteItem();
                    EXPECT_EQ(note->isVisible(), processed) << why;
                    if (processed) {
                        const QStringList notes = TimelineFooter::notes(state_->lang());
                        EXPECT_EQ(note->text(), notes[0]) << why << ": nothing rendered";
                        for (const QString& text : notes)
                            EXPECT_GT(note->width(), QFontMetrics(Typo::help()).horizontalAdvance(text)) << why;
                    }
                }
}

TEST_F(Timeline, HeaderBadgesAndSelection) {
    Track pair = track("p", "/m/six.wav", OrText<Role>::read("Dialogue"), 0);
    pair.channel = 0;
    pair.channelR = 1;
    pair.channelCount = 6;
    pair.silentR = true;
    Track whole = track("w", "/m/voice.wav", Role::Music, 0);
    model_->commit(Change::replace({pair, whole}).quiet());
    ASSERT_EQ(area_->headers().size(), 2u);
    TrackHeader* h0 = area_->headers()[0];
    TrackHeader* h1 = area_->headers()[1];
    EXPECT_TRUE(h0->spec().sel) << "no selection: the first track shows as selected";
    EXPECT_FALSE(h1->spec().sel);
    EXPECT_TRUE(h0->findChild<QWidget*>("pairBadge")->isVisible());
    EXPECT_TRUE(h0->findChild<QWidget*>("silentBadge")->isVisible());
    EXPECT_EQ(h0->findChild<TextItem*>("channels")->text(), "c1+2 / 6");
    EXPECT_EQ(h0->findChild<TextItem*>("role")->text(), "Role not set") << "roles compare exactly";
    EXPECT_FALSE(h1->findChild<QWidget*>("pairBadge")->isVisible());
    EXPECT_FALSE(h1->findChild<QWidget*>("silentBadge")->isVisible());
    EXPECT_FALSE(h1->findChild<QWidget*>("channels")->isVisible());
    EXPECT_EQ(h1->accessibleName(), whole.title(Lang::en));
    // A click on the header outside its controls selects its track.
    QTest::mouseClick(h1, Qt::LeftButton, {}, QPoint(h1->width() - 12, h1->height() - 8));
    EXPECT_EQ(model_->selectedID(), QString("w"));
    EXPECT_TRUE(area_->headers()[1]->spec().sel);
    EXPECT_FALSE(area_->headers()[0]->spec().sel);
}

// Every row height the footer's slider allows, in every style, scheme and
// language: the header's controls keep their designed size and nothing is
// cut, drawn over anything else or left outside the header. At the default
// height and above, every line of the header shows.
TEST_F(Timeline, HeadersKeepTheirControlsWholeAtEveryRowHeight) {
    Track pair = track("p", "/m/scene12_take3_boom_and_lavalier.wav", Role::Unassigned, 0);
    pair.channel = 0;
    pair.channelR = 1;
    pair.channelCount = 6;
    pair.silentR = true;
    pair.label = "Boom and lavalier of scene twelve";
    Track loud = track("l", "/m/a_rather_long_music_bed_file_name_for_the_row.wav", Role::Music, 0);
    loud.mute = true;
    loud.solo = true;
    loud.gainDb = -12.5;
    model_->commit(Change::replace({pair, loud, track("s", "/m/door.aiff", Role::Sfx, 0)}).quiet());
    ASSERT_EQ(area_->headers().size(), 3u);

    const double heights[] = {76, 76.4, 77, 78, 80, 84, 88, 90, 92, 94, 95, 95.6, 96, 100, 120, 150, 180};
    for (const Direction direction : {Direction::console, Direction::cabina})
        for (const bool dark : {false, true})
            for (const char* lang : {"ro", "en", "es"}) {
                setThemePalette(area_.get(), palette(direction, dark));
                settings_->setText("lang", lang);
                for (const double h : heights) {
                    state_->setRowH(h);
                    for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                    const std::string why = std::string(direction == Direction::console ? "console " : "tape ") +
                                            (dark ? "dark " : "light ") + lang + " " + std::to_string(h);
                    for (TrackHeader* header : area_->headers()) {
                        ASSERT_EQ(header->height(), int(std::lround(h))) << why;
                        const std::string in = why + " " + header->spec().track.id.toStdString();
                        for (KeyButton* key : {header->removeButton(), header->muteButton(), header->soloButton()}) {
                            EXPECT_TRUE(key->isVisible()) << in;
                            EXPECT_GE(key->width(), key->sizeHint().width())
                                << in << " " << key->objectName().toStdString();
                            EXPECT_GE(key->height(), key->sizeHint().height())
                                << in << " " << key->objectName().toStdString();
                        }
                        EXPECT_TRUE(header->volumeSlider()->isVisible()) << in;
                        EXPECT_TRUE(header->volumeField()->isVisible()) << in;
                        EXPECT_TRUE(header->findChild<QWidget*>("name")->isVisible()) << in;
                        EXPECT_TRUE(header->findChild<QWidget*>("role")->isVisible()) << in;
                        if (h >= WindowState::kDefaultRowH) {
                            EXPECT_TRUE(header->findChild<QWidget*>("source")->isVisible()) << in;
                        }
                        // The visible widgets that hold no visible widget.
                        std::vector<QWidget*> leaves;
                        for (QWidget* w : header->findChildren<QWidget*>()) {
                            if (!w->isVisibleTo(header)) continue;
                            bool leaf = true;
                            for (QWidget* c : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                                leaf = leaf && !c->isVisibleTo(header);
                            if (leaf) leaves.push_back(w);
                        }
                        ASSERT_GE(leaves.size(), 7u) << in;
                        for (QWidget* w : leaves) {
                            const std::string name = in + " " + w->objectName().toStdString();
                            const QRect r(w->mapTo(header, QPoint(0, 0)), w->size());
                            EXPECT_TRUE(header->rect().contains(r)) << name;
                            EXPECT_GE(w->height(), w->sizeHint().height()) << name;
                            EXPECT_GE(w->width(), w->minimumSizeHint().width()) << name;
                            for (QWidget* other : leaves) {
                                if (other == w) continue;
                                const QRect o(other->mapTo(header, QPoint(0, 0)), other->size());
                                EXPECT_FALSE(r.intersects(o)) << name << " over " << other->objectName().toStdString();
                            }
                        }
                    }
                }
            }
}

TEST(HeaderValues, OpacityAndSecondaryLine) {
    Track a = track("a", "/m/a.wav", Role::Dialogue, 0), b = track("b", "/m/b.wav", Role::Music, 0),
          c = track("c", "/m/c.wav", Role::Sfx, 0);
    a.mute = true;
    b.solo = true;
    EXPECT_EQ(headerOpacity(a, true), 0.7);
    EXPECT_EQ(headerOpacity(b, true), 1);
    EXPECT_EQ(headerOpacity(c, true), 0.7);
    EXPECT_EQ(headerOpacity(c, false), 1);
    EXPECT_EQ(headerOpacity(a, false), 0.7);

    const auto time = [](std::int64_t s) { return QString::number(s); };
    Track once = track("x", "/m/voice.wav", Role::Dialogue, 0);
    Track twice = track("y", "/m/voice.wav", Role::Dialogue, 4332000);
    EXPECT_EQ(secondaryLine(once, {once}, Lang::en, time), "voice.wav");
    EXPECT_EQ(secondaryLine(twice, {once, twice}, Lang::en, time), "voice.wav · 4332000");
    EXPECT_EQ(volumeCaption(once.trackName(Lang::en), Lang::en), "Track volume · voice");
    // An AIFF file plays from a working copy named by its hash: the
    // caption names the track as the header does.
    Track aiff = track("z", "/support/wav/5f1c0e7a9b2d.wav", Role::Dialogue, 0);
    aiff.source = QUrl::fromLocalFile("/m/Interviu Maria.aif");
    EXPECT_EQ(volumeCaption(aiff.trackName(Lang::ro), Lang::ro), "Volumul pistei · Interviu Maria");
}

TEST(FooterReadout, OneDecimalBelowTenByLanguage) {
    EXPECT_EQ(TimelineFooter::zoomReadout(std::exp2(2.5), Lang::en), "Display ×5.7");
    EXPECT_EQ(TimelineFooter::zoomReadout(std::exp2(3.5), Lang::en), "Display ×11");
    EXPECT_EQ(TimelineFooter::zoomReadout(32, Lang::en), "Display ×32");
    EXPECT_EQ(TimelineFooter::zoomReadout(1, Lang::ro), "Afișare ×1,0");
}

} // namespace
} // namespace zuvo::app
