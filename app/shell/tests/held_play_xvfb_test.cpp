// Space with no mix in the real main window, keys and clicks sent as the
// window system sends them: a play is held only for the render under way of
// the project shown, and ends with it; without one nothing is held and the
// notice says why. The empty window after Clear project says nothing of a
// render either.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTest>

#include <functional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "model/change.h"
#include "model/files/dialogs.h"
#include "model/records/master_settings.h"
#include "model/records/project_file.h"
#include "model/render_results.h"
#include "model/transport.h"
#include "model/view_state.h"
#include "shell/core/lang.h"
#include "shell/tests/real_window.h"
#include "shell/tests/window_keys.h"
#include "views/common/window_state.h"
#include "views/inspector/caption.h"
#include "views/main_window/content_view.h"
#include "views/main_window/status_bar.h"
#include "views/main_window/toolbar.h"
#include "views/timeline/text_item.h"
#include "views/timeline/timeline_footer.h"

using namespace zuvo::app;
using zuvo::app::test::clickThrough;
using zuvo::app::test::engineUntilCancel;
using zuvo::app::test::press;
using zuvo::app::test::RealWindow;
using zuvo::app::test::tabTo;
using zuvo::app::test::writeScript;

namespace {

// Opens the file the test names; every alert answered with its first button.
class OpenDialogs final : public Dialogs {
public:
    QString next;
    std::optional<SaveAnswer> save(const SavePanel&) override { return std::nullopt; }
    std::optional<QString> open(const OpenPanel&) override { return next; }
    int alert(const Alert&) override { return 0; }
};

struct HeldPlayWindow : RealWindow {
    OpenDialogs dialogs;
    std::vector<ShortcutAction> ran; // what the shortcuts ran, in order
    bool played = false;             // the transport played at some time since watch()

    void startActive() {
        startActiveWindow();
        model->setDialogs(&dialogs);
        QObject::connect(center.get(), &ShortcutCenter::triggered, [this](ShortcutAction a) { ran.push_back(a); });
        QObject::connect(&model->transport(), &parts::Transport::changed, [this](parts::Transport::Field f) {
            if (f == parts::Transport::Field::Playing && model->transport().playing()) played = true;
        });
    }
    StatusBar* bar() const { return window()->content()->statusBar(); }
    // A project file of `tracks` in the test's folder; its path.
    QString projectFile(const QString& name, std::vector<Track> tracks) {
        ProjectFile doc;
        doc.tracks = std::move(tracks);
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(doc.encode());
        return path;
    }
    // Open project in the toolbar, the file dialog answered with `path`.
    void open(const QString& path) {
        dialogs.next = path;
        clickThrough(toolbar()->openButton());
        ASSERT_EQ(model->notice(), (Notice{K::projectOpened, path}));
    }
    // The engine named for the renders from now on.
    void engine(const QString& path) { qputenv("ZUVO_ENGINE_PATH", QFile::encodeName(path)); }
    // Space pressed in the window, where nothing holds the keyboard.
    void space() {
        ran.clear();
        press(window(), Qt::Key_Space);
        EXPECT_EQ(ran, std::vector{ShortcutAction::playPause});
    }
    // Waits until the project shown has its mix and the render ended.
    void mixReady() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->currentReport().has_value(); }, 60000)) << "no mix";
        QCoro::waitFor(model->settled());
        QTest::qWait(100);
    }
    // An engine whose renders wait until the file `gate` exists.
    QString gatedEngine(const QString& gate) {
        return writeScript(dir.filePath(QStringLiteral("engine-gated")),
                           "if [ \"$1\" = render ]; then while [ ! -e '" + QFile::encodeName(gate) +
                               "' ]; do sleep 0.05; done; fi\nexec '" + QByteArray(ZUVO_CLI) + "' \"$@\"\n");
    }
};

} // namespace

// Space with no render under way of the project shown holds nothing for the
// project opened after it: not on the window that Clear project emptied, not
// during another project's first render. The opened project's mix does not
// play by itself, under the notice that it was opened. The emptied window
// says nothing of a render: no "Recalculating…" in the Master tab, no note
// on the waveform bar.
TEST_F(HeldPlayWindow, ASpaceForNoMixOfTheProjectShownIsNotHeldForTheNextOne) {
    settings.setText(QStringLiteral("inspOpen"), QStringLiteral("mst.duck,mst.bal,mst.norm,mst.ceil"));
    ASSERT_NO_FATAL_FAILURE(startActive());
    const QString untilCancel = engineUntilCancel(dir.filePath(QStringLiteral("engine-until-cancel")));
    const QString b = projectFile(QStringLiteral("Interviu camera B.zuvo"), {fixtureTracks()[1]});
    const QString a = projectFile(QStringLiteral("Interviu camera A.zuvo"), {fixtureTracks()[0]});
    const struct {
        const char* what;
        std::function<void()> before;
        Notice told; // what Space says
    } cases[] = {
        {"Space on the window Clear project emptied",
         [&] {
             MasterSettings master = model->master();
             master.on = true;
             model->commit(Change::toMaster(master).quiet());
             model->commit(Change::replace(fixtureTracks()));
             model->viewState().setWaveMode(WaveMode::Processed);
             window()->state().setTab(InspectorTab::master);
             ASSERT_NO_FATAL_FAILURE(mixReady());
             clickThrough(toolbar()->clearButton());
             QCoro::waitFor(model->settled());
             ASSERT_TRUE(model->tracks().empty());
             const auto recalculating = [&] {
                 for (const insp::Caption* caption : window()->findChildren<insp::Caption*>())
                     if (caption->text() == QStringLiteral("Recalculating…")) return true;
                 return false;
             };
             EXPECT_TRUE(QTest::qWaitFor([&] { return !recalculating(); }, 5000)) << "the emptied window recalculates";
             const auto* footer = window()->findChild<TimelineFooter*>();
             ASSERT_TRUE(footer);
             EXPECT_TRUE(QTest::qWaitFor([&] { return !footer->noteItem()->isVisible(); }, 5000))
                 << footer->noteItem()->text().toStdString();
         },
         Notice{K::playNoTracks, {}}},
        {"Space during another project's first render",
         [&] {
             engine(untilCancel);
             ASSERT_NO_FATAL_FAILURE(open(a));
             ASSERT_TRUE(QTest::qWaitFor([&] { return model->results().rendering(); }, 10000));
         },
         Notice{K::playNotReady, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(c.before());
        if (model->transport().playing()) model->transport().stop();
        played = false;
        ASSERT_NO_FATAL_FAILURE(space());
        EXPECT_EQ(model->notice(), c.told);
        EXPECT_TRUE(bar()->state().notice.contains(L(c.told.key, Lang::en))) << bar()->state().notice.toStdString();

        engine(ZUVO_CLI);
        ASSERT_NO_FATAL_FAILURE(open(b));
        EXPECT_FALSE(model->transport().playPending()) << "a hold outlived the project it was for";
        ASSERT_NO_FATAL_FAILURE(mixReady());
        EXPECT_FALSE(played) << "the opened project played by itself";
        EXPECT_EQ(model->notice(), (Notice{K::projectOpened, b}));
    }
}

// The first render of an opened project cancelled from the keyboard (Tab to
// Cancel, Space): the next Space holds nothing and says that the render was
// cancelled, never that it will finish; the edit's render after it plays
// nothing, and its notice goes.
TEST_F(HeldPlayWindow, ACancelledRenderHoldsNothingAndTheNoticeSaysSo) {
    ASSERT_NO_FATAL_FAILURE(startActive());
    engine(engineUntilCancel(dir.filePath(QStringLiteral("engine-until-cancel"))));
    ASSERT_NO_FATAL_FAILURE(open(projectFile(QStringLiteral("Interviu Maria Popescu.zuvo"), fixtureTracks())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->results().rendering(); }, 10000));
    QTest::qWait(100);
    ASSERT_TRUE(tabTo(window(), bar()->cancelButton())) << "Tab never reaches Cancel";
    press(window(), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->results().rendering(); }, 10000));
    QCoro::waitFor(model->settled());
    QTest::qWait(100);
    ASSERT_TRUE(model->results().cancelNote());

    played = false;
    ASSERT_NO_FATAL_FAILURE(space());
    EXPECT_FALSE(model->transport().playPending()) << "held for a render that was cancelled";
    EXPECT_EQ(model->notice(), (Notice{K::playCancelled, {}}));
    for (const Lang lang : {Lang::ro, Lang::en, Lang::es}) {
        settings.setText(QStringLiteral("lang"), rawValue(lang));
        QTest::qWait(100);
        const QString shown = bar()->noticeButton()->text();
        EXPECT_TRUE(shown.contains(L(K::playCancelled, lang))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(L(K::playNotReady, lang))) << "it says processing will finish";
        // For review by eye (tools/window-grabs.sh).
        if (const QString out = qEnvironmentVariable("ZUVO_GRABS"); !out.isEmpty() && QDir().mkpath(out))
            EXPECT_TRUE(window()->grab().save(QStringLiteral("%1/play-cancelled_%2.png").arg(out, rawValue(lang))));
    }

    engine(ZUVO_CLI);
    Track edited = model->tracks()[0];
    edited.gainDb = -3;
    model->commit(Change::edit(edited));
    ASSERT_NO_FATAL_FAILURE(mixReady());
    EXPECT_FALSE(played) << "the edit's render played by itself";
    EXPECT_FALSE(model->notice()) << "the notice outlived the render it told of";
}

// A project opened again while a play waits for its first render: the hold
// goes with the render it waited for; Space then waits for the new render,
// whose mix plays.
TEST_F(HeldPlayWindow, AProjectOpenedAgainDropsTheHoldAndTheNextSpaceWaitsForItsMix) {
    ASSERT_NO_FATAL_FAILURE(startActive());
    const QString gate = dir.filePath(QStringLiteral("render may end"));
    engine(gatedEngine(gate));
    const QString project = projectFile(QStringLiteral("Interviu Maria Popescu.zuvo"), {fixtureTracks()[0]});
    ASSERT_NO_FATAL_FAILURE(open(project));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->results().rendering(); }, 10000));
    ASSERT_NO_FATAL_FAILURE(space());
    ASSERT_TRUE(model->transport().playPending());

    ASSERT_NO_FATAL_FAILURE(open(project));
    EXPECT_FALSE(model->transport().playPending()) << "the hold outlived its render";
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->results().rendering(); }, 30000));
    played = false;
    ASSERT_NO_FATAL_FAILURE(space());
    EXPECT_TRUE(model->transport().playPending()) << "Space ended a stale hold instead of asking to play";
    EXPECT_EQ(model->notice(), (Notice{K::playNotReady, {}}));
    QFile made(gate);
    ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    made.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return played; }, 60000)) << "the play asked for never began";
    EXPECT_FALSE(model->notice() && model->notice()->key == K::playNotReady);
    model->transport().stop();
    QCoro::waitFor(model->settled());
}
