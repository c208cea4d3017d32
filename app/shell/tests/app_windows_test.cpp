// The graphical start in one process: the main window with its menus and
// transport keys, the shortcuts and settings windows, and opened files.
#include "shell/zuvo_app.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "controls/focus_flags.h"
#include "controls/key_button.h"
#include "media/playback/tests/wav_header.h"
#include "model/project_import.h"
#include "model/project_model.h"
#include "model/records/project_file.h"
#include "model/records/store.h"
#include "model/records/tests/test_tracks.h"
#include "model/selection.h"
#include "model/transport.h"
#include "model/undo_history.h"
#include "model/video_part.h"
#include "model/view_state.h"
#include "shell/app_menus.h"
#include "shell/core/log.h"
#include "shell/core/settings.h"
#include "shell/settings_window.h"
#include "shell/shortcut_actions.h"
#include "shell/shortcut_center.h"
#include "shell/shortcuts_window.h"
#include "shell/single_instance.h"
#include "shell/theme/system_scheme.h"
#include "video/monitor/tests/video_fixtures.h"
#include "video/monitor/video_monitor.h"
#include "views/main_window/main_window.h"
#include "views/video/video_window.h"

using namespace zuvo::app;

namespace {

// Drives a whole ZuvoApp through synthetic keys, clicks and opened files, and checks what reaches
// the model, the settings file, the menus and the log. The fixture gives each test a temporary
// folder for settings and support files; start() then builds the model, the shortcut center and
// the app, and TearDown() takes them down in reverse. A test may call both again to start twice in
// one process. The log is read as a whole, empty when it cannot be opened, so a test that expects
// repeated lines counts them.
QString windowsLogText() {
    QFile f(Log::url());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The order of the members matters: settings is built from dir, and the later ones refer to the
// earlier. They are destroyed in reverse, so the folder goes last.
struct App : ::testing::Test {
    QTemporaryDir dir;
    Settings settings{dir.filePath(QStringLiteral("settings.json"))};
    SystemScheme scheme{ColorScheme::light, nullptr};
    std::unique_ptr<ProjectModel> model;
    std::unique_ptr<ShortcutCenter> center;
    std::unique_ptr<ZuvoApp> app;

    // The environment is set before anything of the app is built, so that the support folder is
    // already the temporary one when it is first asked for.
    void SetUp() override {
        qputenv("ZUVO_SUPPORT_DIR", QFile::encodeName(dir.filePath(QStringLiteral("support"))));
        // An empty value still counts as set. A test that wants the session restored has to unset
        // the variable, which holds until the next SetUp().
        qputenv("ZUVO_NO_RESTORE", "");
    }

    // Call TearDown() before a second start(): the model is replaced first, and the old center and
    // app would still be there when it goes. The function is void because the ASSERT macros return
    // from it without a value.
    void start() {
        model = std::make_unique<ProjectModel>(false, settings);
        center = std::make_unique<ShortcutCenter>(settings);
        app = std::make_unique<ZuvoApp>(settings, *model, *center, scheme);
        app->start();
        // Menu shortcuts and keyboard focus need an active window, so the start counts as done
        // only when the window is both exposed and active.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(app->mainWindow()));
        app->mainWindow()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(app->mainWindow()));
    }

    void TearDown() override {
        app.reset();
        // The center is null in a test that never started, and on the second run of TearDown()
        // when the test already called it by hand. The filter is taken off the application while
        // the center still exists.
        if (center) qApp->removeEventFilter(center.get());
        center.reset();
        model.reset();
    }

    // Valid only after start(), since the menus belong to the app.
    QAction* item(ShortcutAction a) const { return app->menus()->actionItem(a); }
};

} // namespace

TEST_F(App, StartsWithTheMainWindowAndWritesNoSetting) {
    start();
    EXPECT_EQ(app->mainWindow()->windowTitle(), QStringLiteral("ZUVO"));
    // The whole list is compared, so an icon that offered a second size would fail too.
    EXPECT_EQ(app->mainWindow()->windowIcon().availableSizes(), QList<QSize>{QSize(120, 120)});
    EXPECT_GE(app->mainWindow()->width(), 1100);
    EXPECT_TRUE(center->installed());
    EXPECT_TRUE(center->isRegistered(app->mainWindow()));
    // Running on defaults must not write them out: the file would otherwise exist after any start.
    EXPECT_FALSE(QFile::exists(settings.filePath()));
}

TEST_F(App, TransportKeysReachTheModelButNotAFocusedTextField) {
    start();
    QSignalSpy changes(&model->transport(), &parts::Transport::changed);
    // The same signal reports every transport field, so the moves are counted by its first
    // argument and changes of other fields do not disturb the count.
    auto playheadMoves = [&] {
        int n = 0;
        for (const auto& args : changes)
            if (args[0].value<parts::Transport::Field>() == parts::Transport::Field::Playhead) ++n;
        return n;
    };
    MainWindow* main = app->mainWindow();
    QTest::keyClick(main, Qt::Key_Space);
    // With nothing to play, Space leaves a log line, which shows that the key reached the play
    // action. The compared text stops at the bracket because a variable reason follows it.
    EXPECT_TRUE(windowsLogText().contains(QStringLiteral("play: nicio redare disponibilă (")));
    QTest::keyClick(main, Qt::Key_Right);
    QTest::keyClick(main, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(playheadMoves(), 2);

    // The window owns the field and deletes it with itself.
    auto* field = new QLineEdit(main);
    field->show();
    field->setFocus();
    // Emptied so that the count below covers only the two keys sent to the field; the two moves
    // above would otherwise still be in it.
    changes.clear();
    QTest::keyClick(field, Qt::Key_Left);
    QTest::keyClick(field, Qt::Key_Space);
    EXPECT_EQ(playheadMoves(), 0);
    // The space was typed, so the key was not merely kept from the transport but delivered to the
    // field.
    EXPECT_EQ(field->text(), QStringLiteral(" "));

    // Zoom steps stop at their bounds.
    model->viewState().setPixelsPerSecond(160000);
    center->perform(ShortcutAction::zoomIn);
    center->perform(ShortcutAction::zoomIn);
    // From 160000 the two steps end exactly at 192000, the upper bound, instead of passing it.
    // Below, one step out from 24 ends at 20, the lower one.
    EXPECT_EQ(model->viewState().pixelsPerSecond(), 192000);
    model->viewState().setPixelsPerSecond(24);
    center->perform(ShortcutAction::zoomOut);
    EXPECT_EQ(model->viewState().pixelsPerSecond(), 20);
    center->perform(ShortcutAction::zoomFit);
    EXPECT_FALSE(model->viewState().fit());
    center->perform(ShortcutAction::toggleInspector);
    // The toggle is kept in the settings and not just in the window; nothing was stored before, so
    // one press gives true.
    EXPECT_EQ(settings.boolean(QStringLiteral("inspHidden")), true);
}

TEST_F(App, MenusShowTheCurrentBindingsWithCtrl) {
    // Set before the start, so the menus are built in English from the beginning.
    settings.setText(QStringLiteral("lang"), QStringLiteral("en"));
    start();
    QMenuBar* bar = app->mainWindow()->menuBar();
    QStringList titles;
    // Transport has already taken T, so "Tracks & view" marks its r. Its own & is doubled, since
    // Qt would read a single one as the mark of an Alt letter.
    for (QAction* menu : bar->actions()) titles << menu->text();
    // Each title has its Alt letter; the visible texts are as given.
    EXPECT_EQ(titles, (QStringList{"&File", "&Edit", "&Transport", "T&racks && view", "&Help"}));
    // The five first letters F, E, R, P and A differ, so each title marks its first.
    EXPECT_EQ(AppMenus::mnemonicTitles({"Fișier", "Editare", "Redare", "Piste", "Ajutor"}),
              (QStringList{"&Fișier", "&Editare", "&Redare", "&Piste", "&Ajutor"}));
    // Letters are compared without regard to case: the first title takes A, the second falls to b,
    // and "B&a" finds both of its letters taken, so it gets no mark and only its & is doubled.
    EXPECT_EQ(AppMenus::mnemonicTitles({"Ab", "Ab", "B&a"}), (QStringList{"&Ab", "A&b", "B&&a"}))
        << "taken letters are skipped; a title's own & stays text, even without a letter left";

    // A binding without Ctrl is shown as text after three spaces and leaves the action's shortcut
    // empty, as checked for playPause below. A binding with Ctrl is a real QAction shortcut, which
    // Qt shows by itself.
    EXPECT_EQ(item(ShortcutAction::playPause)->text(), QStringLiteral("Play / Pause   Space"));
    EXPECT_EQ(item(ShortcutAction::back10)->text(), QStringLiteral("Back 10 s   Shift+←"));
    EXPECT_EQ(item(ShortcutAction::exportMix)->shortcut(), QKeySequence(QStringLiteral("Ctrl+E")));
    EXPECT_EQ(item(ShortcutAction::toggleInspector)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+I")));
    EXPECT_EQ(item(ShortcutAction::removeSel)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Backspace")));
    EXPECT_TRUE(item(ShortcutAction::playPause)->shortcut().isEmpty());

    // Rebinding: Ctrl+P becomes a real shortcut, Shift+M a suffix.
    ASSERT_TRUE(center->set(ShortcutAction::playPause, {"p", KeyBinding::kCtrl}, Lang::en));
    ASSERT_TRUE(center->set(ShortcutAction::muteSel, {"m", KeyBinding::kShift}, Lang::en));
    // The suffix has to go when the real shortcut arrives, or the item would show two keys, Space
    // and Ctrl+P.
    EXPECT_EQ(item(ShortcutAction::playPause)->text(), QStringLiteral("Play / Pause"));
    EXPECT_EQ(item(ShortcutAction::playPause)->shortcut(), QKeySequence(QStringLiteral("Ctrl+P")));
    EXPECT_EQ(item(ShortcutAction::muteSel)->text(), QStringLiteral("Mute selected track   Shift+M"));

    // A Ctrl binding reaches its action through the menu shortcut.
    QSignalSpy triggered(center.get(), &ShortcutCenter::triggered);
    QTest::keyClick(app->mainWindow(), Qt::Key_P, Qt::ControlModifier);
    // Exactly one signal: the key must not be run once by the center's event filter and again by
    // the menu item.
    ASSERT_EQ(triggered.size(), 1);
    EXPECT_EQ(triggered[0][0].value<ShortcutAction>(), ShortcutAction::playPause);

    // A binding on a fixed item's shortcut takes it over.
    EXPECT_EQ(app->menus()->undoItem()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));
    ASSERT_TRUE(center->set(ShortcutAction::zoomFit, {"z", KeyBinding::kCtrl}, Lang::en));
    // Qt runs neither of two enabled actions that share a shortcut in one window, so Undo has to
    // give up Ctrl+Z while zoomFit holds it, and gets it back on the reset below.
    EXPECT_TRUE(app->menus()->undoItem()->shortcut().isEmpty());
    center->reset(ShortcutAction::zoomFit);
    EXPECT_EQ(app->menus()->undoItem()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));

    // Undo and Redo follow the stacks; nothing to undo in a new project.
    QAction* undo = app->menus()->undoItem();
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_FALSE(app->menus()->resolveBackItem()->isEnabled());
    EXPECT_TRUE(app->menus()->resolveImportItem()->isEnabled());
    MasterSettings master = model->master();
    master.targetLufs = -23;
    // A committed change fills the undo stack, which is what enables the item.
    model->commit(Change::toMaster(master));
    EXPECT_TRUE(undo->isEnabled());
    FocusFlags::shared().setTextEditing(true); // Ctrl+Z belongs to the field
    EXPECT_FALSE(undo->isEnabled());
    // The flags are shared by the whole process, so this must be undone for the tests that follow.
    // Undo also has to be enabled again here, because trigger() does nothing on a disabled action.
    FocusFlags::shared().setTextEditing(false);
    undo->trigger();
    // -16 is the value from before the commit of -23. The single step has moved to the redo stack,
    // so Undo is disabled and Redo enabled.
    EXPECT_EQ(model->master().targetLufs, -16);
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_TRUE(app->menus()->redoItem()->isEnabled());

    settings.setText(QStringLiteral("lang"), QStringLiteral("es"));
    // The menus that are already open to the user are relabelled in place; the bar is the one
    // fetched before the language changed.
    EXPECT_EQ(bar->actions().at(2)->text(), QStringLiteral("&Transporte"));
    EXPECT_EQ(app->menus()->undoItem()->text(), QStringLiteral("Deshacer"));
    EXPECT_EQ(item(ShortcutAction::toStart)->text(), QStringLiteral("Al principio   ↩"));
}

TEST_F(App, ShortcutsWindowRecordsRefusesAndResets) {
    settings.setText(QStringLiteral("lang"), QStringLiteral("en"));
    start();
    app->openShortcuts();
    ShortcutsWindow* w = app->shortcutsWindow();
    ASSERT_TRUE(w);
    app->openShortcuts(); // one window, brought forward
    EXPECT_EQ(app->shortcutsWindow(), w);
    // The window title stays as it is with English chosen, while the section titles follow the
    // language.
    EXPECT_EQ(w->windowTitle(), QStringLiteral("ZUVO · Scurtături"));
    EXPECT_EQ(w->sectionTitle(ShortcutGroup::tracks)->text(), QStringLiteral("Tracks & view"));

    // Record back1: Shift+Left is back10's and is refused.
    QTest::mouseClick(w->keyButton(ShortcutAction::back1), Qt::LeftButton);
    EXPECT_EQ(w->keyButton(ShortcutAction::back1)->spec().label, QStringLiteral("Press a key…"));
    QTest::keyClick(w, Qt::Key_Left, Qt::ShiftModifier);
    // A refused key does not end the recording: the conflict is shown, the button keeps its
    // prompt, and another key may be tried.
    EXPECT_TRUE(w->conflictLabel()->isVisibleTo(w));
    EXPECT_EQ(w->conflictLabel()->text(), QStringLiteral("Shift+← is already used for “Back 10 s”"));
    EXPECT_EQ(w->keyButton(ShortcutAction::back1)->spec().label, QStringLiteral("Press a key…"));
    // The same button again ends the recording and clears the text.
    QTest::mouseClick(w->keyButton(ShortcutAction::back1), Qt::LeftButton);
    EXPECT_FALSE(center->recording());
    EXPECT_FALSE(w->conflictLabel()->isVisibleTo(w));

    // Record K for muteSel, then reset it.
    QTest::mouseClick(w->keyButton(ShortcutAction::muteSel), Qt::LeftButton);
    QTest::keyClick(w, Qt::Key_K);
    EXPECT_EQ(w->keyButton(ShortcutAction::muteSel)->spec().label, QStringLiteral("K"));
    EXPECT_TRUE(w->resetButton(ShortcutAction::muteSel)->isEnabled());
    // Only the action that differs from its default is stored, with mods 0 for a key without
    // modifiers.
    EXPECT_EQ(settings.text(ShortcutCenter::kSettingsKey), QStringLiteral(R"({"muteSel":{"key":"k","mods":0}})"));
    QTest::mouseClick(w->resetButton(ShortcutAction::muteSel), Qt::LeftButton);
    EXPECT_EQ(w->keyButton(ShortcutAction::muteSel)->spec().label, QStringLiteral("M"));
    EXPECT_FALSE(w->resetButton(ShortcutAction::muteSel)->isEnabled());

    // A Ctrl combination is recorded, not run by its menu item.
    QSignalSpy triggered(center.get(), &ShortcutCenter::triggered);
    QTest::mouseClick(w->keyButton(ShortcutAction::saveProject), Qt::LeftButton);
    QTest::keyClick(w, Qt::Key_E, Qt::ControlModifier); // exportMix has it
    // The menu holds Ctrl+E as a real shortcut, so without the recording taking the key first,
    // this press would have started an export.
    EXPECT_EQ(triggered.size(), 0);
    EXPECT_EQ(w->conflictLabel()->text(), QStringLiteral("Ctrl+E is already used for “Export WAV file…”"));
    // No new click is needed: the recording is still open after the refusal and takes the next
    // free combination.
    QTest::keyClick(w, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(center->binding(ShortcutAction::saveProject), (KeyBinding{"w", KeyBinding::kCtrl}));
    EXPECT_EQ(triggered.size(), 0);

    // Closing the window ends a recording.
    QTest::mouseClick(w->keyButton(ShortcutAction::fwd1), Qt::LeftButton);
    w->close();
    // Otherwise the center would go on recording with no window left to show it.
    EXPECT_FALSE(center->recording());

    settings.setText(QStringLiteral("lang"), QStringLiteral("es"));
    // The window was closed but not deleted, so it still follows the language and w stays valid.
    EXPECT_EQ(w->sectionTitle(ShortcutGroup::transport)->text(), QStringLiteral("Transporte"));
    EXPECT_EQ(w->keyButton(ShortcutAction::playPause)->spec().label, QStringLiteral("Espacio"));
    w->resetAllButton()->click();
    // The Ctrl+W recorded for saveProject was still stored; resetting all leaves an empty object.
    EXPECT_EQ(settings.text(ShortcutCenter::kSettingsKey), QStringLiteral("{}"));
}

TEST_F(App, SettingsWindowShowsDefaultsAndStoresChoices) {
    start();
    app->openSettings();
    SettingsWindow* w = app->settingsWindow();
    ASSERT_TRUE(w);
    EXPECT_FALSE(QFile::exists(settings.filePath())); // opening writes nothing
    EXPECT_EQ(w->width(), 580);
    // Gives the labels of all segments that are on, so that a row with none or with two chosen
    // fails the comparison as well.
    auto selected = [&](int row) {
        QStringList on;
        for (KeyButton* b : w->segments(row))
            if (b->spec().on) on << b->spec().label;
        return on;
    };
    // Nothing is stored yet, so these are the defaults, shown without being written.
    EXPECT_EQ(selected(0), QStringList{"Consolă"});
    EXPECT_EQ(selected(2), QStringList{"RO"});
    EXPECT_EQ(w->cachePicker()->currentText(), QStringLiteral("2 GB"));

    QTest::mouseClick(w->segments(2)[1], Qt::LeftButton); // EN
    EXPECT_EQ(settings.text(QStringLiteral("lang")), QStringLiteral("en"));
    // The open window relabels itself, and the menus of the main window change with it.
    EXPECT_EQ(w->rowLabel(2)->text(), QStringLiteral("Language"));
    EXPECT_EQ(selected(2), QStringList{"EN"});
    EXPECT_EQ(app->menus()->undoItem()->text(), QStringLiteral("Undo")); // every window follows

    QTest::mouseClick(w->segments(1)[2], Qt::LeftButton); // dark
    EXPECT_EQ(settings.text(QStringLiteral("appearance")), QStringLiteral("dark"));
    EXPECT_TRUE(themePalette(app->mainWindow()).dark);

    // QComboBox emits activated only for a choice made by the user, not for a change of index from
    // code, so the signal is emitted by hand. The first entry stands for 256 MB and the fifth for
    // 10240.
    w->cachePicker()->activated(0);
    EXPECT_EQ(settings.integer(QStringLiteral("cacheMaxMB")), 256);
    w->cachePicker()->activated(4);
    EXPECT_EQ(settings.integer(QStringLiteral("cacheMaxMB")), 10240);

    // A stored value among no choice stays and shows no choice.
    settings.setInteger(QStringLiteral("cacheMaxMB"), 4096);
    EXPECT_EQ(w->cachePicker()->currentIndex(), -1);
    // The setting counts in MB, and 1024 of them are shown as 1 GB.
    EXPECT_EQ(SettingsWindow::cacheCaption(1024), QStringLiteral("1 GB"));

    // Escape closes it from whichever control has the keyboard.
    ASSERT_TRUE(w->isVisible());
    QTest::keyClick(w->segments(0)[0], Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
}

TEST_F(App, RestoresTheSessionUnlessToldNotTo) {
    const QString wav = dir.filePath(QStringLiteral("dialogue.wav"));
    QFile(wav).open(QIODevice::WriteOnly);
    ProjectFile doc;
    Track track;
    track.id = QStringLiteral("t1");
    track.url = QUrl::fromLocalFile(wav);
    track.role = Role::Dialogue;
    doc.tracks.push_back(track);
    // The support folder may not exist before the first start, and QFile does not make missing
    // folders.
    QDir().mkpath(Store::supportDir());
    QFile session(Store::supportDir() + QStringLiteral("/session.zuvo"));
    ASSERT_TRUE(session.open(QIODevice::WriteOnly));
    session.write(doc.encode());
    // Closing flushes the text to disk before the app reads the file.
    session.close();

    start(); // ZUVO_NO_RESTORE set, even empty
    EXPECT_TRUE(model->tracks().empty());
    EXPECT_TRUE(center->installed());
    // Taken down by hand so that the second start finds no objects of the first.
    TearDown();

    // The session file has to have outlived the first run: a start that skipped it must not have
    // replaced it with its own empty project.
    qunsetenv("ZUVO_NO_RESTORE");
    start();
    ASSERT_EQ(model->tracks().size(), 1u);
    EXPECT_EQ(model->tracks()[0].id, QStringLiteral("t1"));
    EXPECT_FALSE(QFile::exists(settings.filePath()));
}

// Whatever stands in the session's place is refused with a log line, and
// the start goes on with an empty project: a pipe without a writer would
// hold the start before any window, a link to a device would fill memory.
TEST_F(App, SessionThatIsNotARegularFileIsRefusedAndTheStartGoesOn) {
    // With the variable set the session would not be read at all, and no refusal would be logged.
    qunsetenv("ZUVO_NO_RESTORE");
    const QString path = Store::supportDir() + QStringLiteral("/session.zuvo");
    // Each entry puts another kind of thing at the session's path and returns whether that worked.
    const struct {
        const char* name;
        std::function<bool()> make;
    } cases[] = {
        {"pipe", [&] { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }},
        {"device", [&] { return QFile::link(QStringLiteral("/dev/zero"), path); }},
        {"folder", [&] { return QDir().mkdir(path); }},
    };
    const QString refused = QStringLiteral("sesiunea nu a fost restaurată: citire ") + path +
                            QStringLiteral(": nu este un fișier obișnuit");
    // Counts from what the log already holds; each start must then add exactly one such line.
    int logged = int(windowsLogText().count(refused));
    for (const auto& c : cases) {
        // The first call clears the folder case, the second a pipe or a link. QFile::remove()
        // deletes the link itself and leaves the device alone.
        QDir(path).removeRecursively();
        QFile::remove(path);
        ASSERT_TRUE(c.make()) << c.name;
        start();
        EXPECT_TRUE(model->tracks().empty()) << c.name;
        EXPECT_EQ(windowsLogText().count(refused), ++logged) << c.name;
        TearDown();
    }
}

TEST_F(App, TrackActionsActOnTheSelection) {
    // A model of its own, without windows: the actions are run on it directly and start() is never
    // called.
    ProjectModel m(false, settings);
    for (const auto action : {ShortcutAction::muteSel, ShortcutAction::removeSel, ShortcutAction::nextTrack})
        runShortcutAction(m, settings, action); // no tracks: nothing happens
    EXPECT_FALSE(m.selectedID());

    ProjectFile doc;
    for (const char* id : {"a", "b", "c"}) {
        const QString wav = dir.filePath(QString::fromLatin1(id) + QStringLiteral(".wav"));
        QFile(wav).open(QIODevice::WriteOnly);
        Track t;
        t.id = QString::fromLatin1(id);
        t.url = QUrl::fromLocalFile(wav);
        t.role = Role::Dialogue;
        doc.tracks.push_back(t);
    }
    m.apply(doc.encode(), QStringLiteral("test"));
    ASSERT_EQ(m.tracks().size(), 3u);

    m.setSelectedID(QStringLiteral("gone"));
    // An ID that names no track falls back to the first one.
    EXPECT_EQ(selectedTrack(m)->id, QStringLiteral("a"));
    runShortcutAction(m, settings, ShortcutAction::prevTrack);
    // Going back from the first track stays there, and the selection now holds the real ID in
    // place of "gone".
    EXPECT_EQ(m.selectedID(), QStringLiteral("a"));
    runShortcutAction(m, settings, ShortcutAction::nextTrack);
    runShortcutAction(m, settings, ShortcutAction::nextTrack);
    runShortcutAction(m, settings, ShortcutAction::nextTrack);
    EXPECT_EQ(m.selectedID(), QStringLiteral("c")); // stops at the last

    runShortcutAction(m, settings, ShortcutAction::soloSel);
    EXPECT_TRUE(m.tracks()[2].solo);
    // Only the solo is counted, so neither opening the project nor moving the selection recorded a
    // step.
    EXPECT_EQ(m.undoHistory().undoStack().size(), 1u);
    runShortcutAction(m, settings, ShortcutAction::muteSel);
    runShortcutAction(m, settings, ShortcutAction::muteSel);
    EXPECT_FALSE(m.tracks()[2].mute);
    // Muting and unmuting are two steps although they cancel out: 1 for solo and 2 for mute make
    // 3.
    EXPECT_EQ(m.undoHistory().undoStack().size(), 3u);

    runShortcutAction(m, settings, ShortcutAction::removeSel);
    EXPECT_EQ(m.tracks().size(), 2u);
    EXPECT_EQ(m.undoHistory().undoStack().size(), 3u); // removal records no step
}

TEST_F(App, OpenedHandoffIsRoutedAfterTheCallReturns) {
    start();
    // There is no such file, so the import ends in a notice that carries just the file name. That
    // notice is the sign that the file was routed.
    app->openFiles({QUrl::fromLocalFile(QStringLiteral("/m/cut.zuvo-resolve.json"))});
    const Notice unreadable{K::handoffBad, QStringLiteral("cut.zuvo-resolve.json")};
    EXPECT_NE(model->issue(), unreadable);
    // Runs the work that openFiles() left in the event queue; until then the issue is unchanged.
    QCoreApplication::processEvents();
    EXPECT_EQ(model->issue(), unreadable);
}

TEST_F(App, NoSessionFileStartsEmpty) {
    // The restore is allowed here, but the temporary support folder is new and holds no session.
    qunsetenv("ZUVO_NO_RESTORE");
    start();
    EXPECT_TRUE(model->tracks().empty());
}

TEST(OpenedFiles, HandoffFirstAndOthersInOrder) {
    const QList<QUrl> urls{
        QUrl::fromLocalFile("/m/a.wav"),
        QUrl::fromLocalFile("/m/edit.zuvo-resolve.json"),
        QUrl::fromLocalFile("/m/other.zuvo-resolve.json"),
        QUrl::fromLocalFile("/m/CAPS.ZUVO-RESOLVE.JSON"),
        QUrl::fromLocalFile("/m/b.wav"),
        QUrl::fromLocalFile("/m/p.zuvo"),
    };
    const OpenedFiles routed = routeOpenedFiles(urls);
    EXPECT_EQ(routed.handoff, QUrl::fromLocalFile("/m/edit.zuvo-resolve.json"));
    // The second hand-off, urls[2], is in neither result, since only the first is taken. The name
    // in capitals counts as an ordinary file because the suffix is compared with its case.
    EXPECT_EQ(routed.others, (QList<QUrl>{urls[0], urls[3], urls[4], urls[5]}));

    // A hand-off whose name is not UTF-8 text goes to the import, which says so.
    const QUrl bad = QUrl::fromEncoded("file:///m/cut%FF.zuvo-resolve.json");
    EXPECT_EQ(routeOpenedFiles({bad}).handoff, std::nullopt);
    EXPECT_EQ(routeOpenedFiles({bad}).others, QList<QUrl>{bad});
}

// The files of a start: existing files, and names that were not UTF-8 text
// (decoded with U+FFFD), which the import then refuses with a notice.
TEST(OpenedFiles, ArgumentsKeepFilesAndNamesThatWereNotUtf8) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString wav = dir.filePath("a.wav");
    QFile(wav).open(QIODevice::WriteOnly);
    // No file of this name is made: the byte that is not UTF-8 is decoded as U+FFFD, and that
    // alone keeps the name in the list.
    const QString bad = dir.filePath(QString::fromLocal8Bit("b\xff.wav"));
    // The program name, the flag, the missing file and the folder are left out; the folder exists
    // but is not a file.
    EXPECT_EQ(SingleInstance::filesFromArguments({"ZUVO", wav, "--flag", dir.filePath("gone.wav"), bad, dir.path()}),
              (QStringList{wav, bad}));
}

TEST_F(App, TheVideoWindowIsOneApplicationWindowThatTheTransportKeysReach) {
    start();
    VideoMonitor& monitor = model->videoPart().monitor();
    monitor.load(QUrl::fromLocalFile(test::patternClip()), 0);
    // The clip is loaded in the background, so the test waits up to 20 seconds for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.state().is(VideoState::Kind::Ready); }, 20000));
    // Looks only for a visible window, so one that exists but is hidden counts as none.
    auto videoWindow = [] {
        DetachedVideoWindow* found = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* v = qobject_cast<DetachedVideoWindow*>(w); v && v->isVisible()) found = v;
        return found;
    };
    EXPECT_FALSE(videoWindow()) << "docked at start";

    monitor.setMode(VideoMode::Detached);
    DetachedVideoWindow* window = videoWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("ZUVO · Video"));
    EXPECT_EQ(window->size(), QSize(640, 460));
    QSignalSpy changes(&model->transport(), &parts::Transport::changed);
    QTest::keyClick(window, Qt::Key_Right);
    // The key was sent to the video window, which is a separate top-level window, and still gave
    // one transport change.
    EXPECT_EQ(changes.count(), 1) << "the transport keys work in the video window";

    window->close();
    // Closing the window docks the video instead of hiding it, and the choice is stored.
    EXPECT_EQ(monitor.mode(), VideoMode::Docked);
    EXPECT_EQ(settings.text(QStringLiteral("videoMode")), QStringLiteral("docked"));
    monitor.setMode(VideoMode::Detached);
    EXPECT_EQ(videoWindow(), window) << "one window, shown again";
    monitor.setMode(VideoMode::Hidden);
    EXPECT_FALSE(videoWindow());
}

// Grabs for review by eye, written only when ZUVO_GRABS names a folder: in
// each language at the opening size, a project opened with values out of
// range, a dropped file whose name is not UTF-8 text, and a hand-off whose
// clip and frame rate were refused.
TEST_F(App, GrabsOfTheRefusedValuesAndNames) {
    const QString out = qEnvironmentVariable("ZUVO_GRABS");
    if (out.isEmpty()) GTEST_SKIP() << "ZUVO_GRABS names no folder";
    QDir().mkpath(out);
    start();
    const QString media = dir.filePath(QStringLiteral("Interviu Maria Popescu"));
    QDir().mkpath(media);
    // Writes a mono file of silence: 9600 bytes at 2 per sample are 4800 samples, 0.1 s at 48000.
    // EXPECT is used because ASSERT cannot stand in a lambda that returns a value.
    const auto wav = [&](const QString& name) {
        const QString path = media + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(wavHeader(WavSamples::Pcm, 1, 48000, 16, 9600) + QByteArray(9600, '\0'));
        return path;
    };
    Track dx = track("dx_camera_b", wav("dx_camera_b.wav"), Role::Dialogue, 0);
    dx.label = QStringLiteral("DX Interviu Maria Popescu — cameră B");
    dx.trimStart = -100;
    dx.trimLen = -5;
    Track music = track("muzica", wav("muzica.wav"), Role::Music, 0);
    music.channel = -1;
    music.channelR = 1;
    Track sfx = track("ambient", wav("ambient.wav"), Role::Sfx, 0);
    ProjectFile doc;
    doc.tracks = {dx, music, sfx};
    doc.resolve = ResolveRef{};
    // Huge but finite, so that JSON can carry it; an infinite value would be written as null.
    doc.resolve->frameRate = 1e300;
    const QByteArray project = QByteArray::fromStdString(doc.toJson().dump());
    // A name with a byte that is not UTF-8, as a file manager drops it.
    const QByteArray badName = QFile::encodeName(media) + "/interviu_dubla_07\xff.wav";
    // The name is given as raw bytes, since a QString could not hold the byte 0xff unchanged. A
    // failed open gives -1, on which close fails too, so one check covers both calls.
    ASSERT_EQ(::close(::open(badName.constData(), O_CREAT | O_WRONLY, 0644)), 0);
    // The byte has become U+FFFD by now, so the URL no longer names the file on disk; the slashes
    // stay unencoded to keep it a path.
    const QUrl dropped = QUrl::fromEncoded("file://" + QUrl::toPercentEncoding(QString::fromLocal8Bit(badName), "/"));

    MainWindow* main = app->mainWindow();
    for (const char* lang : {"ro", "en", "es"}) {
        settings.setText("lang", lang);
        main->resize(1100, 720);
        // The pause lets layout and painting settle before the grab. In Romanian the first picture
        // is values_ro_opened.png.
        const auto save = [&](const QString& what) {
            QTest::qWait(150);
            const QString name = QStringLiteral("%1/values_%2_%3.png").arg(out, lang, what);
            EXPECT_TRUE(main->grab().save(name)) << name.toStdString();
        };
        // Opened again for each language, so the notices shown are made under that language.
        model->apply(project, dir.filePath(QStringLiteral("Interviu Maria Popescu.zuvo")));
        save(QStringLiteral("opened"));
        importFiles(*model, {dropped});
        // The import answers later, so its notice is awaited before the grab.
        QTRY_VERIFY(model->issue() && model->issue()->key == K::importBadName);
        save(QStringLiteral("bad_name"));
        // The hand-off's refusals, as its import shows them.
        model->setIssue(Notice{K::resolveImportFail,
                               QStringLiteral("frame_rate 1e+300: în afara domeniului (1–48000 cadre pe secundă)")});
        save(QStringLiteral("handoff_rate"));
        // Cleared so that the following pictures show the notice and not the earlier issue.
        model->setIssue(std::nullopt);
        model->setNotice(
            Notice{K::resolveEditPartial,
                   QStringLiteral("1 · 1 · \u22121: a.wav: pista «A2»: left_offset -1000000000000: clipul ar "
                                  "începe înaintea sursei")});
        save(QStringLiteral("handoff_clip"));
        // A clip longer than its source, taken as far as the source goes.
        model->setNotice(Notice{
            K::resolveEditPartial,
            QStringLiteral("3 · 3 · \u22121: interviu_dubla_07.flac: sursa are 40124 eșantioane (0.84 s), clipul cere "
                           "până la 480000 (10.00 s); pista păstrează ce are sursa")});
        save(QStringLiteral("handoff_short"));
        // Only the last two pictures are wide; the next language sets the size back to 1100 by
        // 720.
        main->resize(1920, 1040);
        save(QStringLiteral("handoff_short_wide"));
        model->apply(project, dir.filePath(QStringLiteral("Interviu Maria Popescu.zuvo")));
        save(QStringLiteral("opened_wide"));
        // Keeps the last notice of this language out of the first picture of the next.
        model->setNotice(std::nullopt);
    }
    ::unlink(badName.constData());
}
