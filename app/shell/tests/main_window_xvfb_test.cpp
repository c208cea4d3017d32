// The real main window on a real X server (run under xvfb-run): menus,
// toolbar clicks that reach the model, and grabs of the window for review
// in both styles and both schemes: empty, with the engine's fixtures
// rendered, and with a failure banner.
#include "shell/zuvo_app.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QMenuBar>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include "controls/key_button.h"
#include "controls/level_slider.h"
#include "model/exporter.h"
#include "model/mix_export.h"
#include "model/project_model.h"
#include "model/records/project_file.h"
#include "model/render_results.h"
#include "model/transport.h"
#include "model/video_part.h"
#include "model/view_state.h"
#include "resolve/send/send_flow.h"
#include "shell/app_menus.h"
#include "shell/core/settings.h"
#include "shell/qt_dialogs.h"
#include "shell/shortcut_center.h"
#include "shell/tests/real_window.h"
#include "shell/theme/system_scheme.h"
#include "video/monitor/tests/video_fixtures.h"
#include "video/monitor/video_monitor.h"
#include "views/common/window_state.h"
#include "views/main_window/banner.h"
#include "views/main_window/content_view.h"
#include "views/main_window/main_window.h"
#include "views/main_window/summary_bar.h"
#include "views/main_window/toolbar.h"
#include "views/video/video_dock.h"
#include "views/video/video_toolbar_buttons.h"

using namespace zuvo::app;
using zuvo::app::test::alertShownBy;
using zuvo::app::test::failingEngine;
using zuvo::app::test::RealWindow;

namespace {

// Grabs of failures, on any platform (offscreen too).
struct FailureGrabs : RealWindow {
    void SetUp() override { folders(); }
};

// Saves into one file with stems; alerts are Qt's, on screen.
class ExportDialogs final : public Dialogs {
public:
    explicit ExportDialogs(QString to) : to_(std::move(to)) {}
    std::optional<SaveAnswer> save(const SavePanel&) override { return SaveAnswer{to_, true}; }
    std::optional<QString> open(const OpenPanel&) override { return std::nullopt; }
    // Shown only while `onScreen` is set, else answered with the first button.
    int alert(const Alert& alert) override { return onScreen ? onScreen_.alert(alert) : 0; }
    bool onScreen = false;

private:
    QString to_;
    QtDialogs onScreen_;
};

} // namespace

TEST_F(RealWindow, OpensWithMenusAndTheToolbarReachesTheModel) {
    start();
    EXPECT_EQ(window()->menuBar()->actions().size(), 5);
    EXPECT_FALSE(window()->menuBar()->isHidden());

    model->commit(Change::replace(fixtureTracks()).quiet());
    QTest::mouseClick(toolbar()->previewButton(), Qt::LeftButton);
    EXPECT_TRUE(model->preview());
    QTest::mouseClick(toolbar()->previewButton(), Qt::LeftButton);
    EXPECT_FALSE(model->preview());

    emit toolbar()->listenSlider()->valueEdited(-9);
    EXPECT_EQ(model->transport().listenDb(), -9);

    QTest::mouseClick(toolbar()->playButton(), Qt::LeftButton);
    EXPECT_TRUE(model->transport().playing() || model->transport().playPending());
    QTest::mouseClick(toolbar()->playButton(), Qt::LeftButton);
    EXPECT_FALSE(model->transport().playing() || model->transport().playPending());

    QSignalSpy changed(&model->mixExport(), &parts::MixExport::changed);
    QTest::mouseClick(toolbar()->exportButton(), Qt::LeftButton);
    bool exportStarted = false;
    for (const auto& args : changed)
        if (args[0].value<parts::MixExport::Field>() == parts::MixExport::Field::Exporting) exportStarted = true;
    EXPECT_TRUE(exportStarted);
    model->cancelRender();
}

TEST_F(RealWindow, GrabsEmptyRenderedAndFailed) {
    start();
    window()->resize(1180, 760);
    grabAll(QStringLiteral("empty"));

    std::vector<Track> tracks = fixtureTracks();
    tracks[0].clean = CleanMode::Gentle;
    tracks[0].chain = true;
    model->commit(Change::replace(tracks).quiet());
    MasterSettings master = model->master();
    master.on = true;
    master.targetLufs = -16;
    model->commit(Change::toMaster(master)); // asks for a render
    QTRY_VERIFY_WITH_TIMEOUT(model->currentReport().has_value(), 120000);
    EXPECT_EQ(window()->content()->summaryBar()->items().form, SummaryItems::Form::master);
    grabAll(QStringLiteral("rendered"));

    // Wide enough for the full toolbar, with the preview on.
    window()->resize(1440, 760);
    QTest::qWait(50);
    EXPECT_EQ(window()->content()->toolbar()->current(), window()->content()->toolbar()->fullRow());
    model->setPreview(true);
    QTRY_VERIFY_WITH_TIMEOUT(model->currentReport().has_value(), 120000);
    grabAll(QStringLiteral("wide_preview"));
    model->setPreview(false);
    window()->resize(1180, 760);

    Track gone = tracks[1];
    gone.url = QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.wav")));
    model->commit(Change::replace({tracks[0], gone, tracks[2]}));
    QTRY_VERIFY_WITH_TIMEOUT(model->results().blocked().has_value(), 60000);
    EXPECT_TRUE(window()->content()->banner()->isVisible());
    grabAll(QStringLiteral("failed"));
}

TEST_F(RealWindow, ASessionWithAVideoShowsTheMonitorDockedAtTheTopOfTheInspector) {
    start();
    model->videoPart().monitor().restore(VideoRef{test::patternClip(), 0});
    VideoMonitor& monitor = model->videoPart().monitor();
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.state().is(VideoState::Kind::Ready) && monitor.still(); }, 20000));
    QWidget* column = window()->content()->inspectorColumn();
    auto* dock = column->findChild<VideoDock*>();
    ASSERT_TRUE(dock);
    EXPECT_TRUE(dock->isVisible());
    EXPECT_EQ(dock->y(), 0) << "at the top of the column";
    EXPECT_GT(dock->height(), 150);
    auto* buttons = toolbar()->findChild<VideoToolbarButtons*>();
    ASSERT_TRUE(buttons);
    EXPECT_TRUE(buttons->showButton()->isVisible());
    EXPECT_TRUE(buttons->showButton()->spec().on);
    QTest::qWait(200);
    const QString folder = QStringLiteral(ZUVO_VIDEO_ARTEFACTS);
    QDir().mkpath(folder);
    for (const char* direction : {"console", "cabina"})
        for (const char* appearance : {"light", "dark"}) {
            settings.setText(QStringLiteral("direction"), QString::fromLatin1(direction));
            settings.setText(QStringLiteral("appearance"), QString::fromLatin1(appearance));
            QTest::qWait(50);
            const QString file = QStringLiteral("%1/main_window_docked_%2_%3.png")
                                     .arg(folder, QString::fromLatin1(direction), QString::fromLatin1(appearance));
            EXPECT_TRUE(window()->grab().save(file)) << file.toStdString();
        }

    QTest::mouseClick(buttons->showButton(), Qt::LeftButton);
    EXPECT_FALSE(dock->isVisible()) << "tv hides the monitor";
}

// Grabs for review by eye, written only when ZUVO_GRABS names a folder
// (tools/window-grabs.sh): in each language the window at its opening size
// and with the inspector at its narrowest, both tabs, the preview on, a
// missing video, the separate video window and Qt's Save dialog.
TEST_F(RealWindow, GrabsForReview) {
    const QString out = qEnvironmentVariable("ZUVO_GRABS");
    if (out.isEmpty()) GTEST_SKIP() << "ZUVO_GRABS names no folder";
    QDir().mkpath(out);
    settings.setText("inspOpen", "sec.levelpos,sec.chan,sec.roles,mst.duck,mst.bal,mst.norm,mst.ceil,trk.noise");
    start();
    const auto save = [&](QWidget* w, const QString& name) {
        QTest::qWait(100);
        EXPECT_TRUE(w->grab().save(out + "/" + name + ".png")) << name.toStdString();
    };
    std::vector<Track> tracks = fixtureTracks();
    tracks[0].clean = CleanMode::Gentle;
    tracks[0].chain = true;
    model->commit(Change::replace(tracks).quiet());
    MasterSettings master = model->master();
    master.on = master.duck = master.balance = master.limiterOn = true;
    master.targetLufs = -16;
    model->commit(Change::toMaster(master));
    QTRY_VERIFY_WITH_TIMEOUT(model->currentReport().has_value(), 120000);
    WindowState& state = window()->state();
    state.setShowExact(true);
    for (const char* lang : {"ro", "en", "es"}) {
        settings.setText("lang", lang);
        for (const int inspW : {0, 280}) {
            settings.remove("inspectorW");
            if (inspW) state.setInspW(inspW);
            window()->resize(1100, 720);
            for (const auto tab : {InspectorTab::track, InspectorTab::master}) {
                state.setTab(tab);
                save(window(), QStringLiteral("window_%1_%2_%3")
                                   .arg(lang, tab == InspectorTab::track ? "track" : "master",
                                        inspW ? QString::number(inspW) : QStringLiteral("opening")));
            }
        }
        state.setTab(InspectorTab::track);
        settings.remove("inspectorW");
        model->viewState().setWaveMode(WaveMode::Processed);
        model->setPreview(true);
        QTRY_VERIFY_WITH_TIMEOUT(model->currentReport().has_value(), 120000);
        save(window(), QStringLiteral("window_%1_preview_processed").arg(lang));
        model->setPreview(false);
        model->viewState().setWaveMode(WaveMode::Source);
        QTRY_VERIFY_WITH_TIMEOUT(model->currentReport().has_value(), 120000);

        VideoMonitor& monitor = model->videoPart().monitor();
        monitor.restore(VideoRef{dir.filePath("gone.mov"), 0});
        save(window(), QStringLiteral("window_%1_video_missing").arg(lang));
        monitor.restore(VideoRef{test::patternClip(), 0});
        ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.state().is(VideoState::Kind::Ready); }, 20000));
        monitor.setMode(VideoMode::Detached);
        QTest::qWait(300);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == "ZUVO · Video")
                save(w, QStringLiteral("video_window_%1").arg(lang));
        monitor.setMode(VideoMode::Docked);
        monitor.clear(false);

        QtDialogs dialogs;
        QTimer::singleShot(0, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog) return;
            save(dialog, QStringLiteral("save_dialog_%1").arg(lang));
            static_cast<QDialog*>(dialog)->reject();
        });
        dialogs.save(SavePanel{{{"WAV (*.wav)"}, "wav"}, "mix_zuvo.wav"});
    }
}

// Grabs for review by eye, written only when ZUVO_GRABS names a folder
// (tools/window-grabs.sh): in each language and both appearances, the
// window at its opening size and maximised, both tabs, with a long track
// name and a notice showing, while a render is pending and after it.
TEST_F(RealWindow, GrabsInBothAppearances) {
    const QString out = qEnvironmentVariable("ZUVO_GRABS");
    if (out.isEmpty()) GTEST_SKIP() << "ZUVO_GRABS names no folder";
    QDir().mkpath(out);
    settings.setText("inspOpen", "sec.levelpos,sec.chan,sec.roles,mst.duck,mst.bal,mst.norm,mst.ceil,trk.noise");
    start();
    std::vector<Track> tracks = fixtureTracks();
    tracks[0].label = QStringLiteral("DX Interviu Maria Popescu — cameră B, lavalieră fără fir, dubla 07");
    tracks[0].clean = CleanMode::Gentle;
    model->commit(Change::replace(tracks).quiet());
    model->setSelectedID(QStringLiteral("dialog"));
    MasterSettings master = model->master();
    master.on = master.duck = master.balance = master.limiterOn = true;
    master.targetLufs = -16;
    model->commit(Change::toMaster(master));
    QTRY_VERIFY_WITH_TIMEOUT(model->currentReport().has_value(), 120000);
    WindowState& state = window()->state();
    const QSize opening(1100, 720);
    const QSize maximised = window()->screen()->availableGeometry().size();
    for (const char* appearance : {"light", "dark"}) {
        settings.setText("appearance", appearance);
        for (const char* lang : {"ro", "en", "es"}) {
            settings.setText("lang", lang);
            for (const QSize size : {opening, maximised}) {
                window()->resize(size);
                const QString sizeName = size == opening ? QStringLiteral("opening") : QStringLiteral("max");
                const auto save = [&](const QString& what) {
                    QTest::qWait(150);
                    const QString name =
                        QStringLiteral("%1/window_%2_%3_%4_%5.png").arg(out, appearance, lang, sizeName, what);
                    EXPECT_TRUE(window()->grab().save(name)) << name.toStdString();
                };
                model->setNotice(
                    Notice{K::errSave, QStringLiteral("/home/editor/Proiecte/Interviu Maria Popescu/sesiune.zuvo")});
                for (const auto tab : {InspectorTab::track, InspectorTab::master}) {
                    state.setTab(tab);
                    save(tab == InspectorTab::track ? QStringLiteral("track") : QStringLiteral("master"));
                }
                // A change renders again: the master's rows wait for it.
                master.targetLufs = master.targetLufs == -16 ? -18 : -16;
                model->commit(Change::toMaster(master));
                save(QStringLiteral("master_pending"));
                QTRY_VERIFY_WITH_TIMEOUT(model->currentReport().has_value(), 120000);
                model->setNotice(std::nullopt);
                state.setTab(InspectorTab::track);
            }
        }
    }
}

// Grabs for review by eye, written only when ZUVO_GRABS names a folder
// (tools/window-grabs.sh): in each language, the window at its opening size
// and maximised, with the inspector at its opening width and at its
// narrowest, showing a track named without spaces (a camera's clip name,
// and one longer than the column is wide).
TEST_F(RealWindow, GrabsWithNamesWithoutSpaces) {
    const QString out = qEnvironmentVariable("ZUVO_GRABS");
    if (out.isEmpty()) GTEST_SKIP() << "ZUVO_GRABS names no folder";
    QDir().mkpath(out);
    settings.setText("inspOpen", "sec.levelpos,sec.chan,trk.noise,trk.hp,trk.comp");
    start();
    std::vector<Track> tracks = fixtureTracks();
    tracks[0].label = QStringLiteral("Interview_Lavalier_Take07_Scene12_Camera_A_Boom_Backup_Recorder_"
                                     "Channel_03_Location_Sound_Mixer_Copy_2024-05-17_final.wav");
    tracks[1].label = QStringLiteral("A001_C002_0517XY_Interview_Lav.wav");
    model->commit(Change::replace(tracks).quiet());
    model->setSelectedID(tracks[0].id);
    MasterSettings master = model->master();
    master.on = master.limiterOn = true;
    model->commit(Change::toMaster(master));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->currentReport().has_value(); }, 120000));
    WindowState& state = window()->state();
    const QSize opening(1100, 720);
    const QSize maximised = window()->screen()->availableGeometry().size();
    for (const char* lang : {"ro", "en", "es"}) {
        settings.setText("lang", lang);
        for (const int track : {0, 1})
            for (const QSize size : {opening, maximised})
                for (const int inspW : {0, 280}) {
                    model->setSelectedID(tracks[track].id);
                    settings.remove("inspectorW");
                    if (inspW) state.setInspW(inspW);
                    window()->resize(size);
                    QTest::qWait(150);
                    const QString name =
                        QStringLiteral("%1/window_names_%2_%3_%4_%5.png")
                            .arg(out, lang, track == 0 ? "long" : "camera", size == opening ? "opening" : "max")
                            .arg(inspW ? QString::number(inspW) : QStringLiteral("w"));
                    EXPECT_TRUE(window()->grab().save(name)) << name.toStdString();
                }
    }
}

// Grabs for review by eye, written only when ZUVO_GRABS names a folder
// (tools/window-grabs.sh): in each language at the opening size and
// maximised, a project opened with a file missing and a value refused (the
// failure keeps the banner, the notice of missing files in the status bar),
// then the same once the file is back and Retry was clicked.
TEST_F(RealWindow, GrabsOfAMissingFileComingBack) {
    const QString out = qEnvironmentVariable("ZUVO_GRABS");
    if (out.isEmpty()) GTEST_SKIP() << "ZUVO_GRABS names no folder";
    QDir().mkpath(out);
    start();
    std::vector<Track> tracks = fixtureTracks();
    tracks[2].trimStart = -100;
    ProjectFile doc;
    doc.tracks = tracks;
    const QString project = dir.filePath(QStringLiteral("Interviu Maria Popescu.zuvo"));
    const QByteArray bytes = doc.encode();
    const QString music = tracks[1].url.toLocalFile();
    const QString aside = dir.filePath(QStringLiteral("aside.wav"));
    const QSize opening(1100, 720);
    const QSize maximised = window()->screen()->availableGeometry().size();
    Banner* banner = window()->content()->banner();
    for (const char* lang : {"ro", "en", "es"}) {
        settings.setText("lang", lang);
        for (const QSize size : {opening, maximised}) {
            window()->resize(size);
            const auto save = [&](const char* what) {
                QTest::qWait(150);
                const QString name = QStringLiteral("%1/missing_file_%2_%3_%4.png")
                                         .arg(out, lang, size == opening ? "opening" : "max", what);
                EXPECT_TRUE(window()->grab().save(name)) << name.toStdString();
            };
            ASSERT_TRUE(QFile::rename(music, aside));
            model->apply(bytes, project);
            QTRY_VERIFY_WITH_TIMEOUT(model->results().renderBlocked().has_value(), 60000);
            save("gone");
            ASSERT_TRUE(QFile::rename(aside, music));
            QTest::mouseClick(banner->retryButton(), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(model->currentReport().has_value(), 120000);
            save("back");
            model->setIssue(std::nullopt);
            save("back_closed");
        }
    }
    // A mix longer than a WAV file: the banner offers the track that ends last.
    qputenv("ZUVO_ENGINE_PATH",
            QFile::encodeName(failingEngine(dir.filePath(QStringLiteral("engine-too-large")),
                                            R"({"code":"E_IO","event":"error","message":"m","reason":"too_large",)"
                                            R"("max_samples":536870904})")));
    window()->resize(opening);
    for (const char* lang : {"ro", "en", "es"}) {
        settings.setText("lang", lang);
        Track moved = model->tracks()[2];
        moved.startSample += 4800;
        model->commit(Change::edit(moved));
        QTRY_VERIFY_WITH_TIMEOUT(model->results().renderBlocked().has_value(), 60000);
        QTest::qWait(150);
        const QString name = QStringLiteral("%1/too_large_%2.png").arg(out, lang);
        EXPECT_TRUE(window()->grab().save(name)) << name.toStdString();
    }
}

namespace {

// Opens the file it is given; alerts are Qt's, on screen.
class OpenDialogs final : public Dialogs {
public:
    std::optional<SaveAnswer> save(const SavePanel&) override { return std::nullopt; }
    std::optional<QString> open(const OpenPanel&) override { return file; }
    int alert(const Alert& alert) override { return onScreen_.alert(alert); }
    QString file;

private:
    QtDialogs onScreen_;
};

} // namespace

// Grabs for review by eye, written only when ZUVO_GRABS names a folder
// (tools/window-grabs.sh): in each language at the opening size, a project
// whose renders a full work disk holds before any mix (the status bar),
// and the alerts of opening a project over unsaved tracks and of a file
// that cannot be read.
TEST_F(RealWindow, GrabsOfAHeldRenderAndOfOpening) {
    const QString out = qEnvironmentVariable("ZUVO_GRABS");
    if (out.isEmpty()) GTEST_SKIP() << "ZUVO_GRABS names no folder";
    QDir().mkpath(out);
    start();
    OpenDialogs dialogs;
    model->setDialogs(&dialogs);
    window()->resize(1100, 720);
    qputenv("ZUVO_ENGINE_PATH",
            QFile::encodeName(failingEngine(dir.filePath(QStringLiteral("engine-full")),
                                            R"({"code":"E_IO","event":"error","message":"m","reason":"no_space",)"
                                            R"("path":")" +
                                                QFile::encodeName(dir.filePath("work")) +
                                                R"(","needed_bytes":2143000000,"free_bytes":356000000})")));
    std::vector<Track> tracks = fixtureTracks();
    ProjectFile doc;
    doc.tracks = tracks;
    const QString project = dir.filePath(QStringLiteral("Interviu Maria Popescu.zuvo"));
    QFile file(project);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(doc.encode());
    file.close();
    const auto save = [&](QWidget* w, const QString& name) {
        QTest::qWait(150);
        EXPECT_TRUE(w->grab().save(out + "/" + name + ".png")) << name.toStdString();
    };
    const auto grabAlert = [&](const QString& name) {
        QTimer::singleShot(300, [&, name] {
            QWidget* alert = QApplication::activeModalWidget();
            if (!alert) {
                ADD_FAILURE() << "no alert " << name.toStdString();
                return;
            }
            save(alert, name);
            static_cast<QDialog*>(alert)->reject();
        });
    };
    for (const char* lang : {"ro", "en", "es"}) {
        settings.setText("lang", lang);
        tracks[0].gainDb -= 1;
        model->commit(Change::replace(tracks));
        QTRY_VERIFY_WITH_TIMEOUT(model->results().renderBlocked().has_value(), 60000);
        save(window(), QStringLiteral("held_%1").arg(lang));
        dialogs.file = project;
        grabAlert(QStringLiteral("open_unsaved_%1").arg(lang));
        model->openProject();
        dialogs.file = dir.filePath(QStringLiteral("Gone away.zuvo"));
        grabAlert(QStringLiteral("open_unreadable_%1").arg(lang));
        model->openProject();
    }
}

// Grabs for review by eye, written only when ZUVO_GRABS names a folder
// (tools/window-grabs.sh): for a disk without room and for a name too long,
// in each language at 1100 × 720, the window after an export whose stems
// render met the failure, the alert of an export that did not start because
// the render met it, and the send card of a send whose render met it.
TEST_F(FailureGrabs, ExportAndSendFailuresForReview) {
    const QString out = qEnvironmentVariable("ZUVO_GRABS");
    if (out.isEmpty()) GTEST_SKIP() << "ZUVO_GRABS names no folder";
    QDir().mkpath(out);
    start();
    ExportDialogs dialogs(dir.filePath(QStringLiteral("exports/mix_zuvo.wav")));
    QDir().mkpath(dir.filePath(QStringLiteral("exports")));
    model->setDialogs(&dialogs);
    window()->resize(1100, 720);
    const auto save = [&](QWidget* w, const QString& name) {
        QTest::qWait(100);
        EXPECT_TRUE(w->grab().save(out + "/" + name + ".png")) << name.toStdString();
    };
    const std::vector<Track> tracks = fixtureTracks();
    const QByteArray longName = "Interview_Maria_Popescu_camera_A_take_3_" + QByteArray(200, 'x') + ".wav";
    const std::pair<const char*, QByteArray> causes[] = {
        {"no_space", R"({"code":"E_IO","event":"error","message":"m","reason":"no_space",)"
                     R"("path":"/media/editor/Exports","needed_bytes":2143000000,"free_bytes":356000000})"},
        {"name_too_long", R"({"code":"E_IO","event":"error","message":"m","reason":"name_too_long",)"
                          R"("path":"/media/editor/Exports/.mix_zuvo_stems/)" +
                              longName + R"(","track":"dialog"})"},
    };
    for (const auto& [name, line] : causes) {
        const QString failing = failingEngine(dir.filePath(QStringLiteral("engine-%1").arg(name)), line);
        for (const char* lang : {"ro", "en", "es"}) {
            settings.setText(QStringLiteral("lang"), QString::fromLatin1(lang));
            qputenv("ZUVO_ENGINE_PATH", ZUVO_CLI);
            model->commit(Change::replace(tracks));
            QTRY_VERIFY_WITH_TIMEOUT(model->currentReport().has_value(), 120000);
            qputenv("ZUVO_ENGINE_PATH", QFile::encodeName(failing));
            QCoro::waitFor(model->exporter().exportMix());
            ASSERT_TRUE(model->results().error());
            save(window(), QStringLiteral("export_failed_%1_%2").arg(QString::fromLatin1(name), lang));

            // The same failure met by a send's render.
            const Lang shown = langFromSetting(QString::fromLatin1(lang));
            const ErrorToken& failed = *model->results().error();
            const ErrorToken render = ErrorToken::read(failed.detail()).withCause(failed.cause());
            SendCard card(SendCard::Phase::failed);
            card.montage =
                tr3(shown, "3 clipuri pe 2 piste din „Film / Main cut”", "3 clips on 2 tracks from “Film / Main cut”",
                    "3 clips en 2 pistas de «Film / Main cut»");
            card.source = QStringLiteral("Film / Main cut");
            card.dest = QStringLiteral("Film / Main cut");
            card.cause = sendFailText(SendFail::render, shown, namingTrack(render, model->tracks(), shown));
            model->send().setCard(card);
            save(window(), QStringLiteral("send_failed_%1_%2").arg(QString::fromLatin1(name), lang));
            model->send().setCard(std::nullopt);

            // The render itself meets it: the export does not start and says why.
            Track louder = tracks[0];
            louder.gainDb = 1;
            model->commit(Change::replace({louder, tracks[1], tracks[2]}));
            QTRY_VERIFY_WITH_TIMEOUT(model->results().renderBlocked().has_value(), 60000);
            QTimer::singleShot(300, [&] {
                QWidget* alert = QApplication::activeModalWidget();
                if (!alert) {
                    ADD_FAILURE() << "no alert " << name << " " << lang;
                    return;
                }
                save(alert, QStringLiteral("export_not_started_%1_%2").arg(QString::fromLatin1(name), lang));
                static_cast<QDialog*>(alert)->reject();
            });
            dialogs.onScreen = true;
            QCoro::waitFor(model->exporter().exportMix());
            dialogs.onScreen = false;
        }
    }
}

// Grabs for review by eye, written only when ZUVO_GRABS names a folder: the
// alerts of the Help menu's manual, notices and log where no application
// opens them (none here), in each language, with a long path to name.
TEST_F(FailureGrabs, DocumentsNothingOpensForReview) {
    const QString out = qEnvironmentVariable("ZUVO_GRABS");
    if (out.isEmpty()) GTEST_SKIP() << "ZUVO_GRABS names no folder";
    QDir().mkpath(out);
    helpDocuments();
    start();
    window()->resize(1100, 720);
    const std::pair<const char*, QAction* (AppMenus::*)() const> items[] = {
        {"manual", &AppMenus::manualItem}, {"notices", &AppMenus::noticesItem}, {"log", &AppMenus::showLogItem}};
    for (const char* lang : {"ro", "en", "es"}) {
        settings.setText(QStringLiteral("lang"), QString::fromLatin1(lang));
        for (const auto& [name, item] : items) {
            const QString file = QStringLiteral("%1/document_not_opened_%2_%3.png").arg(out, name, lang);
            EXPECT_FALSE(alertShownBy([&, item = item] { (app->menus()->*item)()->trigger(); }, file, 10000).isEmpty())
                << "no alert " << file.toStdString();
        }
    }
}
