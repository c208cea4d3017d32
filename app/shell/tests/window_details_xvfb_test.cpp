// Small things an editor meets in the real main window: the ruler's last
// label whole at the end of a project of hours, Escape closing Settings, the
// status bar saying where the diagnostics archive went, the video's
// information line whole in the narrowest docked inspector, and the default
// names of variants in the window's language.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include "controls/key_button.h"
#include "controls/param_field.h"
#include "controls/tests/edit_log.h"
#include "media/waveform/window_ruler.h"
#include "model/files/tests/scripted_dialogs.h"
#include "model/import_queue.h"
#include "model/project_import.h"
#include "model/project_model.h"
#include "model/records/project_file.h"
#include "model/video_part.h"
#include "shell/app_menus.h"
#include "shell/qt_dialogs.h"
#include "shell/settings_window.h"
#include "shell/tests/real_window.h"
#include "video/monitor/tests/video_fixtures.h"
#include "video/monitor/video_monitor.h"
#include "views/common/window_state.h"
#include "views/inspector/inspector_column.h"
#include "views/inspector/parts.h"
#include "views/main_window/bar_items.h"
#include "views/video/video_monitor_view.h"

using namespace zuvo::app;
using zuvo::app::test::RealWindow;
using zuvo::app::test::saveGrab;

namespace {

// Pixels that are not the ruler's background in the columns [from, to).
int inkIn(const QImage& image, int from, int to) {
    const QColor bg = image.pixelColor(image.width() / 2, 1);
    int ink = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = std::max(from, 0); x < std::min(to, image.width()); ++x) ink += image.pixelColor(x, y) != bg;
    return ink;
}

} // namespace

// A project of three hours under Fit, at the opening size and maximised:
// the label of the tick at its end is drawn whole, left of the tick.
TEST_F(RealWindow, TheRulersLastLabelIsWholeAtTheEndOfAProjectOfHours) {
    start();
    std::vector<Track> tracks = fixtureTracks();
    ProjectFile doc;
    doc.tracks = {tracks[0], tracks[2]};
    doc.tracks[1].startSample = 3LL * 3600 * 48000;
    model->apply(doc.encode(), dir.filePath(QStringLiteral("Film de trei ore.zuvo")));
    QCoro::waitFor(model->settled());
    for (const QSize size : {QSize(1100, 720), window()->screen()->availableGeometry().size()}) {
        SCOPED_TRACE(size.width());
        window()->resize(size);
        QTest::qWait(200);
        auto* ruler = window()->findChild<WindowRuler*>(QStringLiteral("ruler"));
        ASSERT_TRUE(ruler && ruler->isVisible());
        const auto ticks = RulerScale::ticks(ruler->spec(), ruler->width());
        const auto last =
            std::find_if(ticks.rbegin(), ticks.rend(), [&](const auto& t) { return t.x <= ruler->width(); });
        ASSERT_NE(last, ticks.rend());
        EXPECT_EQ(last->text, QStringLiteral("3:00:00"));
        const QImage image = ruler->grab().toImage();
        // "3:00:00" is about 40 pixels wide in the ruler's font.
        EXPECT_GT(inkIn(image, int(last->x) - 44, int(last->x) - 2), 40) << "no label left of the end tick";
    }
}

// Settings opened from the toolbar closes on Escape, wherever the keyboard is.
TEST_F(RealWindow, EscapeClosesSettings) {
    start();
    QTest::mouseClick(toolbar()->settingsButton(), Qt::LeftButton);
    SettingsWindow* settingsWindow = app->settingsWindow();
    ASSERT_TRUE(settingsWindow && QTest::qWaitForWindowExposed(settingsWindow));
    settingsWindow->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(settingsWindow));
    QWidget* focus = settingsWindow->focusWidget() ? settingsWindow->focusWidget() : settingsWindow;
    QTest::keyClick(focus, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !settingsWindow->isVisible(); }, 2000)) << "Settings stays open";
}

// Help › Export diagnostics: the status bar says where the archive went.
TEST_F(RealWindow, TheStatusBarSaysWhereTheDiagnosticsArchiveWent) {
    // The desktop's opener, which shows the archive, stands in.
    const QByteArray path = test::openerOnPath(dir.filePath(QStringLiteral("bin")), 0);
    start();
    window()->resize(1100, 720);
    const QString archive = dir.filePath(QStringLiteral("Diagnostic pentru suport — Maria Popescu.zip"));
    ScriptedDialogs dialogs;
    dialogs.saveAnswers.push_back(SaveAnswer{archive});
    app->setDialogs(dialogs);
    app->menus()->diagnosticsItem()->trigger();
    qputenv("PATH", path);
    ASSERT_TRUE(QFileInfo::exists(archive));
    QTest::qWait(100);
    auto* notice = window()->findChild<TextButton*>(QStringLiteral("notice"));
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isVisible()) << "no word of it";
    EXPECT_EQ(notice->text(), QStringLiteral("✕ Diagnostics archive saved: ") + archive);
}

// Docked at the inspector's narrowest in Spanish, the video's information
// line is whole: as tall as its lines, inside the monitor; the title is
// whole or shortened with an ellipsis, never cut through a letter.
TEST_F(RealWindow, TheVideosInformationLineIsWholeAtTheNarrowestInspector) {
    settings.setText("lang", "es");
    start();
    model->videoPart().monitor().restore(VideoRef{test::patternClip(), 0});
    VideoMonitor& monitor = model->videoPart().monitor();
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.state().is(VideoState::Kind::Ready) && monitor.still(); }, 20000));
    for (const QSize size : {QSize(1100, 720), window()->screen()->availableGeometry().size()}) {
        SCOPED_TRACE(size.width());
        window()->resize(size);
        window()->state().setInspW(280);
        auto* view = window()->findChild<VideoMonitorView*>();
        ASSERT_TRUE(view);
        QLabel* info = nullptr;
        for (QLabel* l : view->findChildren<QLabel*>())
            if (l->text() == view->infoText()) info = l;
        ASSERT_TRUE(info);
        // The layout settles over a few events, later on a busy machine.
        const auto whole = [&] {
            const QRect shown(info->mapTo(view, QPoint(0, 0)), info->size());
            return view->isVisible() && info->height() >= info->heightForWidth(info->width()) &&
                   view->rect().contains(shown);
        };
        QTest::qWait(200);
        EXPECT_TRUE(QTest::qWaitFor(whole, 5000))
            << info->text().toStdString() << ": " << info->height() << " of " << info->heightForWidth(info->width());
        auto* title = view->findChild<QLabel*>(QStringLiteral("title"));
        ASSERT_TRUE(title);
        const QString titled = view->titleShown();
        EXPECT_TRUE(titled == title->text() || titled.endsWith(QChar(0x2026))) << titled.toStdString();
        EXPECT_LE(title->fontMetrics().horizontalAdvance(titled), title->width()) << titled.toStdString();
    }
}

// Docked at the inspector's narrowest in Spanish beside a track's long Track
// tab, the monitor shows whole, its information line above the video's
// start and its last button inside it; the column scrolls only when the
// monitor and the inspector at its least do not fit together: under the
// banner of files an import refused at the opening size, not without it
// nor maximised.
TEST_F(RealWindow, TheDockedVideoScrollsWithTheColumnUnderABanner) {
    settings.setText("lang", "es");
    settings.setText("inspOpen", "sec.levelpos");
    start();
    std::vector<Track> tracks = fixtureTracks();
    model->commit(Change::replace(tracks).quiet());
    model->setSelectedID(tracks[0].id);
    model->videoPart().monitor().restore(VideoRef{test::patternClip(), 0});
    VideoMonitor& monitor = model->videoPart().monitor();
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.state().is(VideoState::Kind::Ready) && monitor.still(); }, 20000));
    // Notes and sound cut short: two reasons, the banner at its ten lines.
    QList<QUrl> refused;
    for (int i = 1; i <= 17; ++i) {
        const bool text = i % 2;
        QFile file(dir.filePath(
            QStringLiteral("Interviu Maria Popescu, camera A, dubla %1 – %2")
                .arg(i)
                .arg(text ? QStringLiteral("note de producție.txt") : QStringLiteral("sunet de cameră.wav"))));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text ? "not audio" : "RIFF");
        refused << QUrl::fromLocalFile(file.fileName());
    }
    const QSize opening(1100, 720);
    const QSize maximised = window()->screen()->availableGeometry().size();
    const struct {
        const char* name;
        bool banner;
        QSize size;
        bool scrolls;
    } cases[] = {
        {"opening", false, opening, false},
        {"banner_opening", true, opening, true},
        {"banner_max", true, maximised, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.banner && !model->issue()) {
            importFiles(*model, refused);
            ASSERT_TRUE(QTest::qWaitFor([&] { return model->imports().idle() && model->issue(); }, 60000));
        }
        window()->resize(c.size);
        window()->state().setInspW(280);
        QTest::qWait(200);
        auto* view = window()->findChild<VideoMonitorView*>();
        ASSERT_TRUE(view && view->isVisible());
        QLabel* info = nullptr;
        QLabel* start = nullptr;
        for (QLabel* l : view->findChildren<QLabel*>()) {
            if (l->text() == view->infoText()) info = l;
            if (l->text() == QStringLiteral("Inicio del vídeo")) start = l;
        }
        ASSERT_TRUE(info && start);
        const auto top = [&](QWidget* w) { return w->mapTo(view, QPoint(0, 0)).y(); };
        KeyButton* last = view->button(QStringLiteral("plus1"));
        ASSERT_TRUE(last);
        auto* column = window()->findChild<QScrollArea*>(QStringLiteral("columnScroll"));
        ASSERT_TRUE(column);
        // Each line whole and under the one before, to the last button; the
        // layout settles over a few events, later on a busy machine.
        const auto settled = [&] {
            return info->height() >= info->heightForWidth(info->width()) && top(info) + info->height() <= top(start) &&
                   top(last) + last->height() <= view->height() &&
                   (column->verticalScrollBar()->maximum() > 0) == c.scrolls;
        };
        EXPECT_TRUE(QTest::qWaitFor(settled, 5000))
            << info->text().toStdString() << ": " << info->height() << " of " << info->heightForWidth(info->width())
            << ", ends at " << top(info) + info->height() << ", the start at " << top(start)
            << "; the last button ends at " << top(last) + last->height() << " of " << view->height()
            << "; the column scrolls " << column->verticalScrollBar()->maximum();
        saveGrab(window(), QStringLiteral("video_280_column_es_%1").arg(c.name));
    }
}

// A variant named in Romanian (a session saved then) reads in the window's
// language; a name of the editor's own stays as it is.
TEST_F(RealWindow, DefaultVariantNamesFollowTheWindowsLanguage) {
    settings.setText("inspOpen", "sec.variants");
    start();
    window()->resize(1100, 720);
    std::vector<Track> tracks = fixtureTracks();
    tracks.resize(1);
    tracks[0].proc = ProcSpec::startingSet(tracks[0].role, ProcSpec{});
    ProcSpec other = *tracks[0].proc;
    other.hpOn = !other.hpOn;
    tracks[0].variants = std::vector<ProcVariant>{{"A", QStringLiteral("Varianta A"), *tracks[0].proc},
                                                  {"B", QStringLiteral("Voce caldă, fără reverb"), other}};
    model->commit(Change::replace(tracks).quiet());
    model->setSelectedID(tracks[0].id);
    struct Case {
        const char* lang;
        const char* first;
        const char* summary;
    };
    const Case cases[] = {
        {"en", "Variant A", "Variant A in use · 2"},
        {"es", "Variante A", "Variante A en uso · 2"},
        {"ro", "Varianta A", "Varianta A în uz · 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        settings.setText("lang", c.lang);
        QTest::qWait(150);
        QStringList shown;
        for (QLabel* l : window()->findChildren<QLabel*>())
            if (l->isVisible()) shown << l->text();
        for (insp::FoldHeader* h : window()->findChildren<insp::FoldHeader*>())
            if (h->isVisible()) shown << h->summary();
        for (const char* text : {c.first, c.summary, "Voce caldă, fără reverb"})
            EXPECT_TRUE(shown.contains(QString::fromUtf8(text))) << text << " in " << shown.join(" | ").toStdString();
    }
    EXPECT_EQ(model->tracks()[0].variants->front().name, QStringLiteral("Varianta A")) << "the stored name stays";
}

// Grabs for review by eye, written only when ZUVO_GRABS names a folder
// (tools/window-grabs.sh): in each language at the opening size and
// maximised, with long names, a fade held by the other with its note, the
// notice of the diagnostics archive, the variants under their default
// names, the video docked at the inspector's narrowest with its information
// line, the ruler at the end of a project of three hours, and Clear
// project's question for tracks alone and for a video alone.
TEST_F(RealWindow, GrabsOfWhatTheWindowTells) {
    const QString out = qEnvironmentVariable("ZUVO_GRABS");
    if (out.isEmpty()) GTEST_SKIP() << "ZUVO_GRABS names no folder";
    QDir().mkpath(out);
    settings.setText("inspOpen", "sec.levelpos,sec.variants");
    start();
    QtDialogs onScreen;
    model->setDialogs(&onScreen);
    const QSize opening(1100, 720);
    const QSize maximised = window()->screen()->availableGeometry().size();
    const auto save = [&](QWidget* w, const QString& name) {
        QTest::qWait(150);
        EXPECT_TRUE(w->grab().save(out + "/" + name + ".png")) << name.toStdString();
    };
    const auto sizes = [&](const QString& what, const char* lang, const std::function<void()>& before = {}) {
        for (const QSize size : {opening, maximised}) {
            window()->resize(size);
            if (before) before();
            save(window(), QStringLiteral("%1_%2_%3").arg(what, lang, size == opening ? "opening" : "max"));
        }
    };
    // Long names: the files copied under them.
    std::vector<Track> tracks = fixtureTracks();
    const QStringList names{"Interviu Maria Popescu — cadru lung 2, microfon lavaliera.wav",
                            "Muzică de fond pentru genericul de final (versiunea scurtă).wav",
                            "Ambianță hol spital, noaptea, cu pași și uși.wav"};
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const QString to = dir.filePath(names[qsizetype(i)]);
        QFile::copy(tracks[i].url.toLocalFile(), to);
        tracks[i].url = QUrl::fromLocalFile(to);
    }
    tracks[0].fadeOut = 3 * 48000;
    tracks[0].proc = ProcSpec::startingSet(tracks[0].role, ProcSpec{});
    ProcSpec other = *tracks[0].proc;
    other.hpOn = !other.hpOn;
    tracks[0].variants =
        std::vector<ProcVariant>{{"A", QStringLiteral("Varianta A"), *tracks[0].proc},
                                 {"B", QStringLiteral("Variant B"), other},
                                 {"C", QStringLiteral("Voce caldă, fără reverberația holului"), other}};
    model->commit(Change::replace(tracks));
    model->setSelectedID(tracks[0].id);
    window()->activateWindow();
    QTest::qWaitForWindowActive(window());
    for (const char* lang : {"ro", "en", "es"}) {
        settings.setText("lang", lang);
        QTest::qWait(150);
        auto* in = window()->findChild<ParamField*>(QStringLiteral("fadeInField"));
        ASSERT_TRUE(in);
        typeInto(in, QStringLiteral("2"));
        sizes("fade_held", lang);
        model->setNotice(Notice{K::diagSaved, dir.filePath(QStringLiteral("Diagnostic pentru suport — Maria Popescu, "
                                                                          "proiectul de la spital.zip"))});
        sizes("diagnostics_saved", lang, [&] {
            // The variants at the column's foot.
            auto* column = window()->findChild<InspectorColumn*>();
            if (QWidget* section = column->findChild<QWidget*>(QStringLiteral("variantsSection")))
                column->scrollArea()->ensureWidgetVisible(section);
        });
        model->setNotice(std::nullopt);
    }

    // The video docked at the inspector's narrowest.
    model->videoPart().monitor().restore(VideoRef{test::patternClip(), 0});
    VideoMonitor& monitor = model->videoPart().monitor();
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.state().is(VideoState::Kind::Ready) && monitor.still(); }, 20000));
    for (const char* lang : {"ro", "en", "es"}) {
        settings.setText("lang", lang);
        sizes("video_280", lang, [&] { window()->state().setInspW(280); });
    }
    settings.remove("inspectorW");

    // Clear project's question: tracks alone, then a video alone.
    const auto grabQuestion = [&](const QString& name) {
        QTimer::singleShot(300, [&, name] {
            QWidget* alert = QApplication::activeModalWidget();
            if (!alert) return;
            save(alert, name);
            static_cast<QDialog*>(alert)->reject();
        });
        QTest::mouseClick(toolbar()->clearButton(), Qt::LeftButton);
    };
    for (const char* lang : {"ro", "en", "es"}) {
        settings.setText("lang", lang);
        model->videoPart().monitor().clear(false);
        grabQuestion(QStringLiteral("clear_tracks_%1").arg(lang));
        model->commit(Change::replace({}).quiet());
        model->videoPart().monitor().restore(VideoRef{test::patternClip(), 0});
        grabQuestion(QStringLiteral("clear_video_%1").arg(lang));
        model->commit(Change::replace(tracks).quiet());
    }
    model->videoPart().monitor().clear(false);

    // The end of a project of three hours under Fit.
    ProjectFile long3h;
    long3h.tracks = {tracks[0], tracks[2]};
    long3h.tracks[1].startSample = 3LL * 3600 * 48000;
    for (const char* lang : {"ro", "en", "es"}) {
        settings.setText("lang", lang);
        model->apply(long3h.encode(), dir.filePath(QStringLiteral("Film de trei ore, montajul final.zuvo")));
        QCoro::waitFor(model->settled());
        sizes("three_hours_end", lang);
    }
}
