// The keyboard in the real main window, keys and clicks sent as the window
// system sends them: Space plays unless Tab put the focus on a control (a
// click followed by keys nothing is bound to, a control the focus fell to,
// and one that hid or came to mean another job leave it to the player), the
// segmented choices answer a tab bar's keys, and a fold header held down
// toggles once and keeps the keyboard.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "controls/control.h"
#include "controls/key_button.h"
#include "controls/pill_switch.h"
#include "controls/segmented.h"
#include "model/change.h"
#include "model/import_queue.h"
#include "model/project_import.h"
#include "model/records/master_settings.h"
#include "model/records/project_file.h"
#include "model/render_results.h"
#include "model/transport.h"
#include "model/undo_history.h"
#include "model/view_state.h"
#include "shell/tests/real_window.h"
#include "shell/tests/window_keys.h"
#include "views/common/window_state.h"
#include "views/inspector/parts.h"
#include "views/main_window/bar_items.h"
#include "views/main_window/compare_control.h"
#include "views/main_window/content_view.h"
#include "views/main_window/inspector_divider.h"
#include "views/main_window/status_bar.h"
#include "views/timeline/track_header.h"

using namespace zuvo::app;
using zuvo::app::test::clickThrough;
using zuvo::app::test::engineUntilCancel;
using zuvo::app::test::press;
using zuvo::app::test::RealWindow;
using zuvo::app::test::tabTo;

namespace {

struct KeyboardWindow : RealWindow {
    std::vector<ShortcutAction> ran; // what the shortcuts ran, in order

    void startActive() {
        startActiveWindow();
        QObject::connect(center.get(), &ShortcutCenter::triggered, [this](ShortcutAction a) { ran.push_back(a); });
    }
    // The engine's dialogue fixture as the one track, selected, rendered
    // through the master bus (an original to compare with).
    void oneTrack() {
        const Track track = fixtureTracks()[0];
        MasterSettings master = model->master();
        master.on = true;
        model->commit(Change::toMaster(master).quiet());
        model->commit(Change::replace({track}));
        model->setSelectedID(track.id);
        QCoro::waitFor(model->settled());
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->transport().origReady(); }, 30000)) << "no original";
        QTest::qWait(200);
    }
    StatusBar* bar() const { return window()->content()->statusBar(); }
    template <class T = Control>
    T* named(const char* name) const {
        return window()->findChild<T*>(QString::fromLatin1(name));
    }
    void stopPlaying() {
        if (model->transport().playing() || model->transport().playPending()) model->transport().stop();
        ran.clear();
    }
    // The control that has the focus holds the keyboard's: its ring shows.
    static bool keyboardOnAControl() {
        const auto* c = qobject_cast<Control*>(QApplication::focusWidget());
        return c && c->focusVisible();
    }
};

// Runs `act`; every window that opens modal meanwhile is closed unanswered.
// Their class names.
QStringList modalsShownBy(const std::function<void()>& act) {
    QStringList shown;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        shown << QString::fromLatin1(modal->metaObject()->className());
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        else modal->close();
    });
    poll.start();
    act();
    QTest::qWait(200);
    return shown;
}

} // namespace

// A click on a switch, then a key nothing is bound to, then Space: Space
// plays, also where the click rebuilt the Track tab and the focus fell on.
TEST_F(KeyboardWindow, SpaceAfterAClickAndAnUnboundKeyPlays) {
    startActive();
    ASSERT_NO_FATAL_FAILURE(oneTrack());
    const struct {
        const char* control;
        Qt::Key key;
    } cases[] = {
        {"mute", Qt::Key_Home},     {"solo", Qt::Key_End},       {"mute", Qt::Key_PageUp},
        {"solo", Qt::Key_PageDown}, {"procSwitch", Qt::Key_End}, {"procSwitch", Qt::Key_Home},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.control) + " " + QKeySequence(c.key).toString().toStdString());
        Control* control = named(c.control);
        ASSERT_TRUE(control && control->isVisible());
        clickThrough(control);
        QTest::qWait(200); // the Track tab built again, the render started
        const auto steps = model->undoHistory().undoStack().size();
        const Track before = model->tracks()[0];
        stopPlaying();
        const QStringList modals = modalsShownBy([&] {
            press(window(), c.key);
            press(window(), Qt::Key_Space);
        });
        EXPECT_TRUE(modals.isEmpty()) << "Space opened " << modals.join(", ").toStdString();
        EXPECT_EQ(ran, std::vector{ShortcutAction::playPause});
        EXPECT_EQ(model->undoHistory().undoStack().size(), steps) << "Space changed the mix";
        EXPECT_TRUE(model->tracks()[0] == before) << "Space changed the track";
        EXPECT_FALSE(keyboardOnAControl());
        stopPlaying();
    }
}

// A click on a reset that disables it: the focus falls to the window, not
// to the field after it, and Right moves the playhead instead of changing a
// value the editor never reached.
TEST_F(KeyboardWindow, TheArrowsAfterAClickOnAResetMoveThePlayhead) {
    settings.setText("inspOpen", "mst.bal,sec.levelpos");
    startActive();
    ASSERT_NO_FATAL_FAILURE(oneTrack());
    MasterSettings master = model->master();
    master.balance = true;
    master.balMusicLu = -10;
    model->commit(Change::toMaster(master));
    Track track = model->tracks()[0];
    track.gainDb = -3;
    model->commit(Change::edit(track));
    QCoro::waitFor(model->settled());
    QTest::qWait(200);
    const auto masterReset = [&]() -> Control* {
        for (auto* c : window()->findChildren<Control*>())
            if (qobject_cast<KeyButton*>(c) && c->isVisible() && c->accessibleName().contains("Music vs dialogue"))
                return c;
        return nullptr;
    };
    const struct {
        const char* what;
        InspectorTab tab;
        std::function<Control*()> reset;
        std::function<bool()> wasReset;
    } cases[] = {
        {"the track's volume", InspectorTab::track, [&] { return named("volumeReset"); },
         [&] { return model->tracks()[0].gainDb == 0; }},
        {"music vs dialogue", InspectorTab::master, masterReset, [&] { return model->master().balMusicLu == -12; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        window()->state().setTab(c.tab);
        QTest::qWait(200);
        Control* reset = c.reset();
        ASSERT_TRUE(reset && reset->isVisible() && reset->isEnabled());
        model->transport().seek(0, false);
        clickThrough(reset);
        QTest::qWait(200);
        ASSERT_TRUE(c.wasReset());
        const auto steps = model->undoHistory().undoStack().size();
        const Track before = model->tracks()[0];
        const MasterSettings masterBefore = model->master();
        stopPlaying();
        press(window(), Qt::Key_Right);
        press(window(), Qt::Key_Right);
        QTest::qWait(100);
        EXPECT_EQ(ran, (std::vector{ShortcutAction::fwd1, ShortcutAction::fwd1}));
        EXPECT_GT(model->transport().playhead(), 0) << "the playhead stayed";
        EXPECT_EQ(model->undoHistory().undoStack().size(), steps) << "Right changed a value";
        EXPECT_TRUE(model->tracks()[0] == before) << "Right changed the track";
        EXPECT_EQ(model->master().balSfxLu, masterBefore.balSfxLu) << "Right changed effects vs dialogue";
        EXPECT_EQ(QApplication::focusWidget(), nullptr)
            << "the focus fell to " << QApplication::focusWidget()->metaObject()->className();
        stopPlaying();
    }
}

// Cancel reached by Tab and pressed by Space, or a render that ends by
// itself while Tab has reached its Cancel: the next Space plays, and the
// notice beside it stays.
TEST_F(KeyboardWindow, AfterCancelHidesTheNextSpacePlays) {
    startActive();
    const QString flag = dir.filePath(QStringLiteral("render may end"));
    const QString waiting = dir.filePath(QStringLiteral("engine-waiting"));
    QFile script(waiting);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nif [ \"$1\" = render ]; then while [ ! -e '" + QFile::encodeName(flag) +
                 "' ]; do sleep 0.05; done; fi\nexec '" + QByteArray(ZUVO_CLI) + "' \"$@\"\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString untilCancel = engineUntilCancel(dir.filePath(QStringLiteral("engine-until-cancel")));

    ProjectFile doc;
    doc.tracks = fixtureTracks();
    const QString project = dir.filePath(QStringLiteral("Interviu Maria Popescu.zuvo"));
    const struct {
        const char* what;
        const QString& engine;
        std::function<void()> end; // with Cancel focused by Tab
    } cases[] = {
        {"Space on Cancel", untilCancel, [&] { press(window(), Qt::Key_Space); }},
        {"the render ends by itself", waiting,
         [&] {
             QFile made(flag);
             EXPECT_TRUE(made.open(QIODevice::WriteOnly));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(flag);
        qputenv("ZUVO_ENGINE_PATH", QFile::encodeName(c.engine));
        model->apply(doc.encode(), project); // its notice, and a render
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->results().rendering(); }, 10000));
        QTest::qWait(100);
        ASSERT_TRUE(tabTo(window(), bar()->cancelButton())) << "Tab never reaches Cancel";
        c.end();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->results().rendering(); }, 10000));
        QCoro::waitFor(model->settled());
        QTest::qWait(100);
        ASSERT_TRUE(model->notice());
        EXPECT_FALSE(keyboardOnAControl())
            << "the keyboard went on to "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
        stopPlaying();
        press(window(), Qt::Key_Space);
        EXPECT_EQ(ran, std::vector{ShortcutAction::playPause});
        EXPECT_TRUE(model->notice()) << "Space closed the notice";
        EXPECT_TRUE(bar()->noticeButton()->isVisible());
        stopPlaying();
    }
    qputenv("ZUVO_ENGINE_PATH", ZUVO_CLI);
}

// A project opened over another: its mix goes with it, and Space during
// the opened project's first render waits for the opened project's own mix;
// after that render was cancelled it waits for none, until a render is
// asked for again; the notice that the mix is not ready goes when it is.
TEST_F(KeyboardWindow, SpaceWaitsForTheOpenedProjectsOwnMix) {
    startActive();
    ASSERT_NO_FATAL_FAILURE(oneTrack());
    ASSERT_TRUE(model->results().mixPath());
    const QString previous = *model->results().mixPath();
    qputenv("ZUVO_ENGINE_PATH", QFile::encodeName(engineUntilCancel(dir.filePath(QStringLiteral("engine")))));
    ProjectFile doc;
    doc.tracks = {fixtureTracks()[1]};
    model->apply(doc.encode(), dir.filePath(QStringLiteral("Interviu camera B.zuvo")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->results().rendering(); }, 10000));
    EXPECT_FALSE(model->results().mixPath()) << "the previous project's mix stayed";

    stopPlaying();
    press(window(), Qt::Key_Space);
    EXPECT_EQ(ran, std::vector{ShortcutAction::playPause});
    EXPECT_FALSE(model->transport().playing()) << "the previous project's mix plays";
    EXPECT_TRUE(model->transport().playPending());
    ASSERT_TRUE(model->notice());
    EXPECT_EQ(model->notice()->key, K::playNotReady);

    model->cancelRender();
    QCoro::waitFor(model->settled());
    EXPECT_FALSE(model->transport().playing());
    EXPECT_FALSE(model->transport().playPending()) << "the hold outlived its render";
    stopPlaying();
    press(window(), Qt::Key_Space);
    EXPECT_FALSE(model->transport().playing()) << "after the cancel, the previous project's mix plays";
    EXPECT_FALSE(model->transport().playPending()) << "held for no render";

    qputenv("ZUVO_ENGINE_PATH", ZUVO_CLI);
    [](ProjectModel* m) -> QCoro::Task<> { co_await m->render(); }(model.get());
    stopPlaying();
    press(window(), Qt::Key_Space);
    EXPECT_TRUE(model->transport().playPending());
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->transport().playing(); }, 30000)) << "the held play never began";
    ASSERT_TRUE(model->results().mixPath());
    EXPECT_NE(*model->results().mixPath(), previous);
    EXPECT_FALSE(model->notice() && model->notice()->key == K::playNotReady) << "the notice outlived the wait";
    stopPlaying();
}

// A notice replaced while Tab has reached its ✕: the ✕ of the new one lets
// the keyboard go, and Space plays instead of closing what was not read.
TEST_F(KeyboardWindow, ANoticeReplacedUnderTheKeyboardIsLeftToBeRead) {
    startActive();
    ASSERT_NO_FATAL_FAILURE(oneTrack());
    model->setNotice(Notice{K::projectSaved, QStringLiteral("Interviu Maria Popescu.zuvo")});
    QTest::qWait(100);
    ASSERT_TRUE(tabTo(window(), bar()->noticeButton())) << "Tab never reaches the notice";
    const Notice replaced{K::projectOpened, QStringLiteral("Interviu Maria Popescu, camera A.zuvo")};
    model->setNotice(replaced);
    QTest::qWait(100);
    EXPECT_FALSE(keyboardOnAControl());
    press(window(), Qt::Key_Space);
    EXPECT_EQ(ran, std::vector{ShortcutAction::playPause});
    EXPECT_EQ(model->notice(), replaced) << "Space closed a notice it was not reached for";
    stopPlaying();
}

// An import cancelled from the keyboard while a render runs: its Cancel
// becomes the Cancel of the render at once, and lets the keyboard go; the
// next Space plays instead of cancelling that render.
TEST_F(KeyboardWindow, AnImportsCancelThatComesToMeanTheRenderLetsTheKeyboardGo) {
    qputenv("ZUVO_ENGINE_PATH", QFile::encodeName(engineUntilCancel(dir.filePath(QStringLiteral("engine")))));
    startActive();
    model->commit(Change::replace({fixtureTracks()[0]}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->results().rendering(); }, 10000));
    // One short file, then one long enough to convert while Tab reaches Cancel.
    const QString first = dir.filePath(QStringLiteral("Interviu A.aif"));
    const QString second = dir.filePath(QStringLiteral("Interviu B.aif"));
    for (const auto& [file, seconds] : {std::pair{first, "1"}, std::pair{second, "900"}})
        ASSERT_EQ(QProcess::execute("sox", {"-n", "-r", "48000", "-c", "1", "-b", "16", file, "synth", seconds, "sine",
                                            "300", "vol", "0.5"}),
                  0);
    // The stop Tab reaches just before Cancel, reached before the import
    // starts: one more Tab reaches Cancel while the second file converts.
    TextButton* cancel = bar()->cancelButton();
    ASSERT_TRUE(tabTo(window(), cancel));
    press(window(), Qt::Key_Backtab);
    ASSERT_NE(QApplication::focusWidget(), cancel);
    importFiles(*model, {QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return bar()->state().kind == StatusState::Kind::import && bar()->state().text.contains("Interviu B"); },
        30000));
    press(window(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), cancel) << "Tab does not reach Cancel";
    press(window(), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->imports().idle(); }, 30000));
    ASSERT_EQ(model->tracks().size(), 2u) << "the track there and the first file";
    QTest::qWait(100);
    ASSERT_EQ(bar()->state().kind, StatusState::Kind::render);
    EXPECT_TRUE(bar()->cancelButton()->isVisible());
    EXPECT_FALSE(bar()->cancelButton()->hasFocus());
    EXPECT_FALSE(keyboardOnAControl());
    stopPlaying();
    press(window(), Qt::Key_Space);
    EXPECT_EQ(ran, std::vector{ShortcutAction::playPause});
    EXPECT_TRUE(model->results().rendering()) << "Space cancelled the render too";
    stopPlaying();
    model->cancelRender();
    QCoro::waitFor(model->settled());
}

// Each segmented choice, reached by Tab, answers a tab bar's keys: Left and
// Right choose the neighbour, Space and Return the one chosen; the playhead
// and the player are left alone, and the keyboard stays on the choice,
// also where choosing builds the Track tab again.
TEST_F(KeyboardWindow, SegmentedChoicesAnswerATabBarsKeys) {
    startActive();
    ASSERT_NO_FATAL_FAILURE(oneTrack());
    const auto compare = [&]() -> Segmented* {
        for (auto* c : window()->findChildren<CompareControl*>())
            if (c->isVisible()) return c->findChild<Segmented*>();
        return nullptr;
    };
    const struct {
        const char* what;
        std::function<Segmented*()> find;
        std::function<int()> chosen; // the index the model holds
        std::vector<Qt::Key> keys;
        std::vector<int> after; // the index after each key
    } cases[] = {
        {"Track/Master",
         [&] { return named<Segmented>("inspectorTabs"); },
         [&] { return window()->state().tab() == InspectorTab::master ? 1 : 0; },
         {Qt::Key_Right, Qt::Key_Right, Qt::Key_Space, Qt::Key_Left, Qt::Key_Return},
         {1, 1, 1, 0, 0}},
        {"the track's role",
         [&] { return named<Segmented>("roleSwitch"); },
         [&] {
             const QList<Role> roles{Role::Dialogue, Role::Music, Role::Sfx};
             return int(roles.indexOf(model->tracks()[0].role));
         },
         {Qt::Key_Right, Qt::Key_Right, Qt::Key_Left, Qt::Key_Left, Qt::Key_Space},
         {1, 2, 1, 0, 0}},
        {"Original/Processed",
         compare,
         [&] { return model->transport().variant() == Variant::Original ? 0 : 1; },
         {Qt::Key_Left, Qt::Key_Return, Qt::Key_Right, Qt::Key_Space},
         {0, 0, 1, 1}},
        {"Source/Processed",
         [&] { return named<Segmented>("waveMode"); },
         [&] { return model->viewState().waveMode() == WaveMode::Source ? 0 : 1; },
         {Qt::Key_Right, Qt::Key_Space, Qt::Key_Left, Qt::Key_Return},
         {1, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(tabTo(window(), c.find())) << "Tab never reaches it";
        const qint64 playhead = model->transport().playhead();
        model->transport().seek(24000, false);
        const qint64 at = model->transport().playhead();
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            SCOPED_TRACE(QKeySequence(c.keys[i]).toString().toStdString());
            stopPlaying();
            press(window(), c.keys[i]);
            QTest::qWait(150); // a tab built again
            EXPECT_EQ(c.chosen(), c.after[i]);
            EXPECT_TRUE(ran.empty()) << "a shortcut ran";
            EXPECT_EQ(model->transport().playhead(), at);
            EXPECT_EQ(QApplication::focusWidget(), c.find()) << "the keyboard left the choice";
            EXPECT_TRUE(keyboardOnAControl());
        }
        model->transport().seek(playhead, false);
    }

    // For review by eye: each choice with the keyboard's ring, at the
    // opening size and maximised.
    if (qEnvironmentVariable("ZUVO_GRABS").isEmpty()) return;
    const QSize maximised = window()->screen()->availableGeometry().size();
    for (const QSize size : {QSize(1100, 720), maximised}) {
        window()->resize(size);
        QTest::qWait(200);
        for (const auto& c : cases) {
            ASSERT_TRUE(tabTo(window(), c.find()));
            QTest::qWait(50);
            test::saveGrab(window(), QStringLiteral("keyboard_%1_%2")
                                         .arg(QString::fromLatin1(c.what).replace(QRegularExpression("\\W+"), "_"),
                                              size == maximised ? "max" : "opening"));
        }
    }
}

// The divider beside the inspector, reached by Tab, moves with Left and
// Right as a drag would, and leaves the playhead alone.
TEST_F(KeyboardWindow, TheInspectorsDividerMovesFromTheKeyboard) {
    startActive();
    ASSERT_NO_FATAL_FAILURE(oneTrack());
    window()->resize(1400, 720);
    window()->state().setInspW(320);
    QTest::qWait(200);
    InspectorDivider* divider = window()->content()->divider();
    ASSERT_TRUE(tabTo(window(), divider)) << "Tab never reaches the divider";
    EXPECT_TRUE(keyboardOnAControl());
    const qint64 playhead = model->transport().playhead();
    const struct {
        Qt::Key key;
        double width;
    } steps[] = {{Qt::Key_Left, 330}, {Qt::Key_Left, 340}, {Qt::Key_Right, 330}};
    for (const auto& s : steps) {
        stopPlaying();
        press(window(), s.key);
        EXPECT_EQ(window()->state().inspW(), s.width);
        EXPECT_TRUE(ran.empty()) << "a shortcut ran";
        EXPECT_EQ(model->transport().playhead(), playhead);
    }
    QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(divider);
    EXPECT_EQ(ax->text(QAccessible::Name), QStringLiteral("Inspector width"));
    ASSERT_TRUE(ax->valueInterface());
    EXPECT_EQ(ax->valueInterface()->currentValue().toDouble(), 330);
    QTest::qWait(100);
    EXPECT_EQ(window()->content()->inspectorColumn()->width(), 330);
}

// A fold header that Tab reached, Space held down: the fold opens once, and
// the header made anew with it keeps the keyboard.
TEST_F(KeyboardWindow, AFoldHeaderHeldDownTogglesOnceAndKeepsTheKeyboard) {
    startActive();
    ASSERT_NO_FATAL_FAILURE(oneTrack());
    auto* section = named<QWidget>("sec.levelpos");
    ASSERT_TRUE(section);
    auto* header = section->findChild<insp::FoldHeader*>();
    ASSERT_TRUE(header);
    const bool open = header->open();
    ASSERT_TRUE(tabTo(window(), header));
    QTest::keyPress(window()->windowHandle(), Qt::Key_Space);
    for (int i = 0; i < 3; ++i) // the window system's repeats while the key is held
        qt_handleKeyEvent(window()->windowHandle(), QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier,
                          QStringLiteral(" "), true);
    QTest::keyRelease(window()->windowHandle(), Qt::Key_Space);
    QTest::qWait(200);
    header = named<QWidget>("sec.levelpos")->findChild<insp::FoldHeader*>();
    EXPECT_NE(header->open(), open) << "held down, it toggled back and forth";
    EXPECT_EQ(QApplication::focusWidget(), header) << "the keyboard left the fold";
    EXPECT_TRUE(keyboardOnAControl());
    EXPECT_TRUE(ran.empty());
}
