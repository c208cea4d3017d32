// Grabs for review by eye, written only when ZUVO_GRABS names a folder
// (tools/window-grabs.sh): in each language, at the opening size and
// maximised, a prepared listening comparison in the inspector at its
// narrowest, the notice of files an import refused, fades longer than the
// track, and the timeline of a project opened over another while it renders
// and of a project of three hours.
#include <gtest/gtest.h>

#include <QFile>
#include <QScreen>
#include <QScrollArea>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "model/audition.h"
#include "model/import_queue.h"
#include "model/project_import.h"
#include "model/records/project_file.h"
#include "model/render_results.h"
#include "model/track_lengths.h"
#include "model/view_state.h"
#include "shell/tests/real_window.h"
#include "views/common/window_state.h"
#include "views/inspector/inspector_column.h"
#include "views/main_window/content_view.h"

using namespace zuvo::app;
using zuvo::app::test::RealWindow;

TEST_F(RealWindow, GrabsOfAComparisonRefusalsFadesAndTheTimelinesScale) {
    const QString out = qEnvironmentVariable("ZUVO_GRABS");
    if (out.isEmpty()) GTEST_SKIP() << "ZUVO_GRABS names no folder";
    QDir().mkpath(out);
    settings.setText("inspOpen", "sec.levelpos,sec.variants");
    start();
    const QSize opening(1100, 720);
    const QSize maximised = window()->screen()->availableGeometry().size();
    WindowState& state = window()->state();
    const auto save = [&](const QString& name) {
        QTest::qWait(150);
        EXPECT_TRUE(window()->grab().save(out + "/" + name + ".png")) << name.toStdString();
    };
    const auto sizes = [&](const char* what, const char* lang, const std::function<void()>& before = {}) {
        for (const QSize size : {opening, maximised}) {
            window()->resize(size);
            if (before) before();
            save(QStringLiteral("%1_%2_%3").arg(what, lang, size == opening ? "opening" : "max"));
        }
    };

    // The files an import refuses: a text file, a WAV cut to 3000 bytes and
    // a header of 20 bytes.
    const QString media = dir.filePath(QStringLiteral("refused"));
    QDir().mkpath(media);
    std::vector<Track> tracks = fixtureTracks();
    QFile whole(tracks[2].url.toLocalFile());
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    const auto write = [&](const QString& name, const QByteArray& content) {
        QFile f(media + "/" + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return QUrl::fromLocalFile(f.fileName());
    };
    const QList<QUrl> refused{write("Notițe interviu.txt", "not audio"),
                              write("Interviu cadru 2.wav", bytes.left(3000)),
                              write("Ambianță hol.wav", bytes.left(20))};

    // A dialogue track with a variant, fades typed longer than it, and the
    // music with fades of an hour from a file.
    tracks[0].proc = ProcSpec::startingSet(tracks[0].role, ProcSpec{});
    tracks[0].variants = std::vector<ProcVariant>{{"A", ProcVariant::defaultName("A", Lang::ro), *tracks[0].proc}};
    tracks[0].fadeOut = 48000;
    TrackLengths lengths;
    tracks[0] = withFade(tracks[0], true, 3600 * 48000, lengths.of(tracks[0]));
    tracks[1].fadeIn = tracks[1].fadeOut = 3600 * 48000;
    model->commit(Change::replace(tracks));
    model->setSelectedID(QStringLiteral("dialog"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->currentReport().has_value(); }, 120000));
    Audition& audition = model->audition();
    for (const char* lang : {"ro", "en", "es"}) {
        settings.setText("lang", lang);
        audition.prepare(*model, model->tracks()[0]);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !audition.busy() && !audition.items().empty(); }, 120000));
        state.setTab(InspectorTab::track);
        model->setSelectedID(QStringLiteral("dialog"));
        sizes("comparison_280", lang, [&] {
            state.setInspW(280);
            QTest::qWait(150);
            // The comparison at the foot of the column, scrolled into view.
            auto* column = window()->findChild<InspectorColumn*>();
            ASSERT_TRUE(column);
            if (QWidget* box = column->findChild<QWidget*>(QStringLiteral("compareBox")))
                column->scrollArea()->ensureWidgetVisible(box);
        });
        settings.remove("inspectorW");
        sizes("fades", lang);
        model->setSelectedID(QStringLiteral("music"));
        sizes("fades_from_file", lang);
        importFiles(*model, refused);
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->imports().idle(); }, 60000));
        sizes("import_refused", lang);
        model->setIssue(std::nullopt);
    }
    audition.close();

    // A project opened over another, while its render runs (an engine that
    // takes its time), and one of three hours with Fit on.
    QFile slow(dir.filePath(QStringLiteral("engine-slow")));
    ASSERT_TRUE(slow.open(QIODevice::WriteOnly));
    slow.write("#!/bin/sh\nsleep 3\nexec '" + QByteArray(ZUVO_CLI) + "' \"$@\"\n");
    slow.close();
    slow.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("ZUVO_ENGINE_PATH", QFile::encodeName(slow.fileName()));
    ProjectFile later, long3h;
    later.tracks = {tracks[1], tracks[2]};
    later.tracks[0].startSample = 40 * 48000;
    later.tracks[1].startSample = 55 * 48000;
    long3h.tracks = {tracks[0], tracks[2]};
    long3h.tracks[1].startSample = 3LL * 3600 * 48000;
    for (const char* lang : {"ro", "en", "es"}) {
        settings.setText("lang", lang);
        for (const QSize size : {opening, maximised}) {
            window()->resize(size);
            const QString at = QStringLiteral("%1_%2").arg(lang, size == opening ? "opening" : "max");
            model->apply(later.encode(), dir.filePath(QStringLiteral("Interviu Maria Popescu.zuvo")));
            ASSERT_TRUE(QTest::qWaitFor([&] { return model->results().rendering(); }, 10000));
            save("opened_rendering_" + at);
            QCoro::waitFor(model->settled());
            model->apply(long3h.encode(), dir.filePath(QStringLiteral("Film de trei ore.zuvo")));
            QCoro::waitFor(model->settled());
            save("three_hours_fit_" + at);
        }
    }
}
