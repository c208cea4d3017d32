// Bindings, their labels and storage, and the key rules of the shortcut
// centre against real widgets.
#include "shell/shortcut_center.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include "controls/key_button.h"
#include "controls/level_slider.h"
#include "controls/param_field.h"
#include "controls/pill_switch.h"
#include "media/playback/tests/wav_header.h"
#include "model/project_model.h"
#include "model/transport.h"
#include "shell/core/log.h"
#include "shell/core/settings.h"
#include "shell/shortcut_actions.h"

using namespace zuvo::app;

namespace {

// Checks the shortcut bindings at two levels. The plain tests cover key values turned into
// bindings, labels, menu sequences and JSON, and the action table. The Fixture tests build a
// ShortcutCenter on a settings file in a temporary folder, so overrides start empty in each test.
// Those with widgets install the centre, show real windows, send synthetic keys and clicks, and
// read the result from a spy on `triggered`, from the focus, or from the text of the log. The last
// test connects that signal to a real project model and watches the playhead.
struct Fixture : ::testing::Test {
    QTemporaryDir dir;
    // Declared after `dir` because its initialiser needs the folder's path; members are built in
    // order and destroyed in reverse, so the folder also outlives the settings.
    Settings settings{dir.filePath(QStringLiteral("s.json"))};
};

QString logText() {
    // Reads the whole log afresh on each call. If the file cannot be opened the result is empty,
    // so a `contains` check on it fails rather than passes.
    QFile f(Log::url());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

TEST(KeyBinding, FromKeys) {
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers mods;
        const char* want;
        // A bit mask: the rows give Shift 1, Meta 2 and Ctrl 8, and Ctrl with Alt 12, which leaves
        // 4 for Alt. KeypadModifier adds nothing, so keypad Enter ends as 0.
        int wantMods;
    };
    const Case cases[] = {
        {"space", Qt::Key_Space, {}, "space", 0},
        {"keypad enter is return", Qt::Key_Enter, Qt::KeypadModifier, "return", 0},
        {"backspace is delete", Qt::Key_Backspace, {}, "delete", 0},
        {"delete is forward delete", Qt::Key_Delete, {}, "forwardDelete", 0},
        {"letters lower-cased", Qt::Key_K, Qt::ShiftModifier, "k", 1},
        {"ctrl alt i", Qt::Key_I, Qt::ControlModifier | Qt::AltModifier, "i", 12},
        {"meta", Qt::Key_M, Qt::MetaModifier, "m", 2},
        {"equal", Qt::Key_Equal, Qt::ControlModifier, "=", 8},
        {"shift left", Qt::Key_Left, Qt::ShiftModifier, "left", 1},
    };
    for (const Case& c : cases) {
        const auto b = KeyBinding::fromKey(c.key, c.mods);
        // Must be an ASSERT: the next lines dereference `b`, which is empty for a key that makes
        // no binding.
        ASSERT_TRUE(b) << c.name;
        EXPECT_EQ(b->key, QString::fromUtf8(c.want)) << c.name;
        EXPECT_EQ(b->mods, c.wantMods) << c.name;
    }
    // Function keys, bare modifiers and control characters make none.
    for (int key : {int(Qt::Key_F5), int(Qt::Key_Shift), int(Qt::Key_unknown), 0x0A, 0xF701})
        EXPECT_FALSE(KeyBinding::fromKey(key, {})) << key;
}

TEST(KeyBinding, LabelsEquivalentsAndJson) {
    EXPECT_EQ((KeyBinding{"i", 12}).label(Lang::en), QStringLiteral("Ctrl+Alt+I"));
    EXPECT_EQ((KeyBinding{"left", 1}).label(Lang::en), QStringLiteral("Shift+←"));
    EXPECT_EQ((KeyBinding{"space", 0}).label(Lang::es), QStringLiteral("Espacio"));
    EXPECT_EQ((KeyBinding{"return", 0}).label(Lang::en), QStringLiteral("↩"));
    // With an empty key the modifiers are not shown either: mask 9 is Ctrl and Shift, yet the
    // label is only the dash.
    EXPECT_EQ((KeyBinding{"", 9}).label(Lang::en), QStringLiteral("—"));

    EXPECT_EQ((KeyBinding{"i", 12}).menuShortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I));
    // The stored name "delete" stands for Backspace, as in the table of FromKeys, so it must turn
    // back into Key_Backspace and not Key_Delete, whose name is "forwardDelete".
    EXPECT_EQ((KeyBinding{"delete", 8}).menuShortcut(), QKeySequence(Qt::CTRL | Qt::Key_Backspace));
    EXPECT_EQ((KeyBinding{"=", 8}).menuShortcut(), QKeySequence(Qt::CTRL | Qt::Key_Equal));
    EXPECT_FALSE((KeyBinding{"m", 0}).menuShortcut()); // no Ctrl: served by the filter
    // Ctrl alone is not enough for a menu shortcut; an empty key still means that there is none.
    EXPECT_FALSE((KeyBinding{"", 8}).menuShortcut());
    // A key text must be a single character or one of the known names; "ab" is neither and gives
    // no equivalent.
    EXPECT_FALSE((KeyBinding{"ab", 8}).keyEquivalent());

    const KeyBinding b{"k", 1};
    EXPECT_EQ(KeyBinding::fromJson(b.toJson()), b);
    // Both fields are required and typed: a missing `mods` is not read as 0, and a number for
    // `key` is not converted to text. Either one yields no binding.
    EXPECT_FALSE(KeyBinding::fromJson(nlohmann::json{{"key", "k"}}));
    EXPECT_FALSE(KeyBinding::fromJson(nlohmann::json{{"key", 1}, {"mods", 0}}));
}

TEST(ShortcutAction, TableAndIds) {
    // Pins the size of the table, so adding or removing an action means changing this number too.
    EXPECT_EQ(allShortcutActions().size(), 19u);
    EXPECT_EQ(actionFromId(QStringLiteral("toggleInspector")), ShortcutAction::toggleInspector);
    // Text that is no action's id gives an empty result, not some fallback action.
    EXPECT_FALSE(actionFromId(QStringLiteral("PlayPause")));
    EXPECT_EQ(defaultBinding(ShortcutAction::back10), (KeyBinding{"left", KeyBinding::kShift}));
    EXPECT_TRUE(actionRepeats(ShortcutAction::zoomOut));
    EXPECT_FALSE(actionRepeats(ShortcutAction::muteSel));
    EXPECT_EQ(actionGroup(ShortcutAction::removeSel), ShortcutGroup::tracks);
    EXPECT_EQ(actionGroup(ShortcutAction::importAudio), ShortcutGroup::file);
}

TEST_F(Fixture, SetRefusesConflictsAndStoresOnlyOverrides) {
    ShortcutCenter center(settings);
    // Shift with Left is the default of back10, so the conflict check has to look at default
    // bindings as well as overrides; no override exists yet.
    EXPECT_FALSE(center.set(ShortcutAction::back1, {"left", 1}, Lang::en));
    EXPECT_EQ(center.conflict(), QStringLiteral("Shift+← is already used for “Back 10 s”"));
    // A refused binding writes nothing: the settings key has not even been created.
    EXPECT_FALSE(settings.contains(ShortcutCenter::kSettingsKey));

    EXPECT_TRUE(center.set(ShortcutAction::muteSel, {"k", 0}, Lang::en));
    // A binding that is accepted also clears the conflict text left by the refused one before it.
    EXPECT_FALSE(center.conflict());
    EXPECT_TRUE(center.isCustom(ShortcutAction::muteSel));
    // The stored form is compact JSON keyed by action id, compared as exact text. It holds only
    // the override, none of the defaults.
    EXPECT_EQ(settings.text(ShortcutCenter::kSettingsKey), QStringLiteral(R"({"muteSel":{"key":"k","mods":0}})"));
    // Its own binding again is no conflict; the default drops the override.
    EXPECT_TRUE(center.set(ShortcutAction::muteSel, {"k", 0}, Lang::en));
    EXPECT_TRUE(center.set(ShortcutAction::muteSel, {"m", 0}, Lang::en));
    EXPECT_FALSE(center.isCustom(ShortcutAction::muteSel));
    // Dropping the last override leaves an empty object under the key; the key itself is not
    // removed.
    EXPECT_EQ(settings.text(ShortcutCenter::kSettingsKey), QStringLiteral("{}"));

    // An empty key means no shortcut: no hint, no match.
    EXPECT_TRUE(center.set(ShortcutAction::playPause, {"", 0}, Lang::en));
    EXPECT_EQ(center.hint(ShortcutAction::playPause, Lang::en), QString());
    // playPause now holds exactly this binding, so a plain comparison would find it. The lookup
    // has to rule out the empty key first.
    EXPECT_FALSE(center.actionFor({"", 0}));
    // The leading space and the parentheses belong to the hint, so it can be appended directly to
    // a text; without a shortcut the hint is empty and adds nothing.
    EXPECT_EQ(center.hint(ShortcutAction::toStart, Lang::en), QStringLiteral(" (↩)"));

    // A reset can leave two actions on one binding: the earlier one wins.
    EXPECT_TRUE(center.set(ShortcutAction::toStart, {"x", 0}, Lang::en));
    // Accepted because toStart has just moved to X, which leaves Return free.
    EXPECT_TRUE(center.set(ShortcutAction::muteSel, {"return", 0}, Lang::en));
    // Unlike `set`, `reset` does not refuse a conflict: toStart returns to its default Return
    // while muteSel still holds it.
    center.reset(ShortcutAction::toStart);
    EXPECT_EQ(center.actionFor({"return", 0}), ShortcutAction::toStart);
    center.resetAll();
    EXPECT_TRUE(center.overrides().empty());
    EXPECT_EQ(settings.text(ShortcutCenter::kSettingsKey), QStringLiteral("{}"));
}

TEST_F(Fixture, StoredOverridesAreReadAndMalformedOnesLeftAlone) {
    const struct {
        const char* stored;
        bool decodes;
    } cases[] = {
        {R"({"soloSel":{"key":"x","mods":1},"gone":{"key":"q","mods":0}})", true},
        {R"({"soloSel":{"key":"x"}})", false},
        {R"([1,2])", false},
        {"not json", false},
    };
    for (const auto& c : cases) {
        const QString stored = QString::fromUtf8(c.stored);
        // The text has to be stored before the centre is built, since the constructor is where the
        // overrides are read.
        settings.setText(ShortcutCenter::kSettingsKey, stored);
        ShortcutCenter center(settings);
        // One bad entry gives up the stored text: without `mods` soloSel falls back to its default
        // S instead of a half-read X.
        const KeyBinding want = c.decodes ? KeyBinding{"x", 1} : KeyBinding{"s", 0};
        EXPECT_EQ(center.binding(ShortcutAction::soloSel), want) << c.stored;
        // Loading must not write: text that could not be decoded stays as it was, character for
        // character.
        EXPECT_EQ(settings.text(ShortcutCenter::kSettingsKey), stored) << c.stored;
        if (c.decodes) {
            // Unknown ids are kept and written back.
            center.set(ShortcutAction::muteSel, {"k", 0}, Lang::en);
            EXPECT_TRUE(settings.text(ShortcutCenter::kSettingsKey)->contains("gone"));
        }
    }
}

namespace {

// A registered window with a text field and a plain widget.
struct Window {
    // Must come before the two children, whose initialisers take its address as their parent. The
    // window deletes them, so the raw pointers need no clean-up.
    QWidget window;
    QLineEdit* field = new QLineEdit(&window);
    QWidget* plain = new QWidget(&window);

    explicit Window(ShortcutCenter& center) {
        // The marker is what registers the window with the centre. A window without one gets no
        // action, as the test of unregistered windows shows.
        new TransportWindowMarker(&window, center);
        field->setGeometry(0, 0, 100, 20);
        plain->setGeometry(0, 40, 100, 40);
        // A bare QWidget takes no focus by Tab or click by default; this policy allows both.
        plain->setFocusPolicy(Qt::StrongFocus);
        window.resize(200, 100);
        window.show();
        window.activateWindow();
        // EXPECT and not ASSERT, because a fatal assertion contains a `return` that cannot be used
        // in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

} // namespace

TEST_F(Fixture, KeysReachActionsOnlyOutsideTextFields) {
    ShortcutCenter center(settings);
    center.install();
    QSignalSpy triggered(&center, &ShortcutCenter::triggered);
    // Declared after `center`, so the window and its marker are destroyed before the centre they
    // were given.
    Window w(center);

    w.plain->setFocus();
    QTest::keyClick(w.plain, Qt::Key_Space);
    QTest::keyClick(w.plain, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(w.plain, Qt::Key_E, Qt::ControlModifier); // left to the menus
    QTest::keyClick(w.plain, Qt::Key_F5);
    // Four keys were sent but only Space and Shift+Left may count. The ASSERT guards the indexing
    // below.
    ASSERT_EQ(triggered.size(), 2);
    EXPECT_EQ(triggered[0][0].value<ShortcutAction>(), ShortcutAction::playPause);
    EXPECT_EQ(triggered[1][0].value<ShortcutAction>(), ShortcutAction::back10);

    // Auto-repeat: Left repeats, M does not.
    triggered.clear();
    // Built by hand because `keyClick` sends a fresh press and release; the last argument marks
    // the event as an auto-repeat.
    QKeyEvent leftRepeat(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier, QString(), true);
    QKeyEvent mRepeat(QEvent::KeyPress, Qt::Key_M, Qt::NoModifier, QStringLiteral("m"), true);
    QApplication::sendEvent(w.plain, &leftRepeat);
    QApplication::sendEvent(w.plain, &mRepeat);
    // The held M runs nothing but is still consumed. Had it reached the plain widget, QWidget's
    // default handler would have ignored the event.
    EXPECT_TRUE(mRepeat.isAccepted());
    ASSERT_EQ(triggered.size(), 1);
    EXPECT_EQ(triggered[0][0].value<ShortcutAction>(), ShortcutAction::back1);

    // A slider with the focus, also one a click focused, keeps Left and Right.
    triggered.clear();
    auto* slider = new LevelSlider(settings, {}, &w.window);
    slider->setGeometry(100, 40, 100, 24);
    slider->show();
    QTest::mouseClick(slider, Qt::LeftButton);
    ASSERT_TRUE(slider->hasFocus());
    QTest::keyClick(slider, Qt::Key_Right);
    // Up is not one of the slider's keys, so of the two keys sent only this one may reach an
    // action.
    QTest::keyClick(slider, Qt::Key_Up);
    delete slider;
    ASSERT_EQ(triggered.size(), 1);
    EXPECT_EQ(triggered[0][0].value<ShortcutAction>(), ShortcutAction::prevTrack);

    // The text field keeps every key, Space included, and the log says why.
    triggered.clear();
    w.field->setFocus();
    QTest::keyClick(w.field, Qt::Key_Space);
    QTest::keyClick(w.field, Qt::Key_M);
    EXPECT_EQ(triggered.size(), 0);
    // The exact text proves that both keys were typed into the field, not merely kept from the
    // actions.
    EXPECT_EQ(w.field->text(), QStringLiteral(" m"));
    EXPECT_TRUE(logText().contains(QStringLiteral("Spațiu NU a ajuns la transport: câmp de text activ: QLineEdit")));

    // Return ends the editing after the field took it; the next Return acts.
    QTest::keyClick(w.field, Qt::Key_Return);
    // The focus is still in the field right after the key and leaves only when events are
    // processed, so the same Return cannot both end the editing and run toStart.
    EXPECT_TRUE(w.field->hasFocus());
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.field->hasFocus());
    QTest::keyClick(&w.window, Qt::Key_Return);
    ASSERT_EQ(triggered.size(), 1);
    EXPECT_EQ(triggered[0][0].value<ShortcutAction>(), ShortcutAction::toStart);
}

TEST_F(Fixture, UnregisteredWindowsAndModalDialogsGetNoAction) {
    ShortcutCenter center(settings);
    center.install();
    QSignalSpy triggered(&center, &ShortcutCenter::triggered);

    QWidget other;
    other.show();
    QTest::keyClick(&other, Qt::Key_Space);
    EXPECT_EQ(triggered.size(), 0);
    EXPECT_TRUE(logText().contains(
        QStringLiteral("Spațiu NU a ajuns la transport: fereastră neînregistrată/panou/foaie/modal: QWidget")));

    Window w(center);
    w.plain->setFocus();
    QWidget modal;
    modal.setWindowModality(Qt::ApplicationModal);
    modal.show();
    // The key goes to the registered window itself; the open modal dialog alone is what holds the
    // action back.
    QTest::keyClick(&w.window, Qt::Key_Space);
    EXPECT_EQ(triggered.size(), 0);
    modal.hide();
    QCoreApplication::processEvents();
    // Activation and focus are restored after the dialog is hidden, so the next key meets the same
    // conditions as before it opened.
    w.window.activateWindow();
    w.plain->setFocus();
    QTest::keyClick(&w.window, Qt::Key_Space);
    // The spy is not cleared in this test, so 1 also confirms that the two earlier presses of
    // Space ran nothing.
    EXPECT_EQ(triggered.size(), 1);
}

// A button or switch that Tab reached keeps the keys that press it; one
// the mouse clicked leaves them to the shortcuts.
TEST_F(Fixture, AButtonTheKeyboardReachedTakesTheKeysThatPressIt) {
    ShortcutCenter center(settings);
    center.install();
    QSignalSpy triggered(&center, &ShortcutCenter::triggered);
    Window w(center);
    auto* button = new KeyButton(KeyButtonSpec{.label = QStringLiteral("Export")}, &w.window);
    auto* toggle = new PillSwitch(false, &w.window);
    button->setGeometry(0, 100, 80, 32);
    toggle->setGeometry(100, 100, 40, 32);
    // Children added to a window that is already shown stay hidden until they are shown
    // themselves.
    button->show();
    toggle->show();
    int pressed = 0;
    QObject::connect(button, &KeyButton::clicked, [&] { ++pressed; });
    QSignalSpy toggled(toggle, &PillSwitch::toggled);
    // The chain runs field, button, switch, so starting from the field the button is one Tab away
    // and the switch two.
    QWidget::setTabOrder(w.field, button);
    QWidget::setTabOrder(button, toggle);

    const auto tabTo = [&](QWidget* target) {
        w.field->setFocus();
        // The limit of five Tabs ends the loop if the target is not in the chain; the assertion
        // after it then reports the failure. That ASSERT leaves only the lambda, not the test.
        for (int i = 0; i < 5 && QApplication::focusWidget() != target; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), target);
    };
    const struct {
        const char* what;
        QWidget* target;
        bool byTab; // else focused by a click
        Qt::Key key;
        int presses;                          // of the button, or toggles of the switch
        std::optional<ShortcutAction> action; // run instead
    } cases[] = {
        {"Space on a button Tab reached", button, true, Qt::Key_Space, 1, std::nullopt},
        {"Return on a button Tab reached", button, true, Qt::Key_Return, 1, std::nullopt},
        {"Space on a switch Tab reached", toggle, true, Qt::Key_Space, 1, std::nullopt},
        {"Return on a switch goes to the transport", toggle, true, Qt::Key_Return, 0, ShortcutAction::toStart},
        {"Space on a clicked button goes to the transport", button, false, Qt::Key_Space, 0, ShortcutAction::playPause},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.byTab) tabTo(c.target);
        else QTest::mouseClick(c.target, Qt::LeftButton);
        // The counters are reset after the focusing step, because the mouse click that focuses the
        // button also presses it.
        pressed = 0;
        toggled.clear();
        triggered.clear();
        QTest::keyClick(c.target, c.key);
        // `presses` is read against the counter of the row's own target. For Return on the switch
        // it is 0, and toStart runs instead.
        EXPECT_EQ(c.target == button ? pressed : int(toggled.size()), c.presses);
        ASSERT_EQ(triggered.size(), c.action ? 1 : 0);
        if (c.action) EXPECT_EQ(triggered[0][0].value<ShortcutAction>(), *c.action);
    }
}

TEST_F(Fixture, ClickOutsideTheFieldEndsEditing) {
    ShortcutCenter center(settings);
    center.install();
    Window w(center);
    w.field->setFocus();
    // With NoFocus, Qt does not move the focus to this widget on a click, so if the field loses
    // it, the centre took it away.
    w.plain->setFocusPolicy(Qt::NoFocus);
    QTest::mouseClick(w.field, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(w.field->hasFocus());
    QTest::mouseClick(w.plain, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(w.field->hasFocus());
    EXPECT_TRUE(logText().contains(QStringLiteral("clic în afara câmpului de text")));
}

TEST_F(Fixture, RecordingTakesTheNextKeyAnywhere) {
    ShortcutCenter center(settings);
    center.install();
    QSignalSpy triggered(&center, &ShortcutCenter::triggered);
    QWidget unregistered;
    unregistered.show();

    center.toggleRecording(ShortcutAction::playPause);
    // S is the default of soloSel, so it is refused and recording goes on, leaving the user free
    // to try another key.
    QTest::keyClick(&unregistered, Qt::Key_S); // soloSel has it
    EXPECT_EQ(center.recording(), ShortcutAction::playPause);
    EXPECT_EQ(center.conflict(), QStringLiteral("S e deja folosită pentru „Solo pe pista selectată”"));
    QTest::keyClick(&unregistered, Qt::Key_F5); // no binding: still recording
    EXPECT_EQ(center.recording(), ShortcutAction::playPause);
    // Escape without modifiers cancels the recording and is not itself recorded; the old binding
    // stays.
    QTest::keyClick(&unregistered, Qt::Key_Escape);
    EXPECT_FALSE(center.recording());
    EXPECT_EQ(center.binding(ShortcutAction::playPause), defaultBinding(ShortcutAction::playPause));

    center.toggleRecording(ShortcutAction::muteSel);
    // Only the bare Escape cancels: with Shift it becomes the binding "escape" with mask 1, and
    // recording ends.
    QTest::keyClick(&unregistered, Qt::Key_Escape, Qt::ShiftModifier); // recorded like any key
    EXPECT_FALSE(center.recording());
    EXPECT_EQ(center.binding(ShortcutAction::muteSel), (KeyBinding{"escape", 1}));

    center.toggleRecording(ShortcutAction::fwd1);
    // A second toggle with the same action stops the recording without any key.
    center.toggleRecording(ShortcutAction::fwd1);
    EXPECT_FALSE(center.recording());
    // Keys pressed during a recording run nothing, not even S, which is bound to an action.
    EXPECT_EQ(triggered.size(), 0);
}

namespace {

// Two seconds of silence, 48 kHz mono 16-bit: a mix the transport can play
// on the null output.
QString silentMix(const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("mix.wav"));
    // 48 000 samples a second for two seconds are 96 000 samples, and at two bytes each 192 000
    // bytes.
    const QByteArray samples(2 * 96000, '\0');
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // The header is given the size in bytes, not in samples. QFile closes when the function
    // returns, so the data is written out before a caller opens the path.
    file.write(wavHeader(WavSamples::Pcm, 1, 48000, 16, quint32(samples.size())) + samples);
    return path;
}

} // namespace

// Return in a value field commits the value and goes no further; the next
// Return reaches the transport's "to start", stopped or playing.
TEST_F(Fixture, TheReturnThatCommitsAFieldStaysInTheField) {
    ProjectModel model(false, settings);
    ASSERT_TRUE(model.transport().takeMix({.path = silentMix(dir), .start = 0, .samples = 96000}));
    ShortcutCenter center(settings);
    center.install();
    // Actions run against the real model here, so a Return that slipped past the field would show
    // as a playhead at 0.
    QObject::connect(&center, &ShortcutCenter::triggered, &model,
                     [&](ShortcutAction action) { runShortcutAction(model, settings, action); });
    QWidget window;
    new TransportWindowMarker(&window, center);
    auto* field = new ParamField(
        {.lo = -60, .hi = 0, .step = 1, .fine = 1, .decimals = 0, .unit = "LUFS", .lang = Lang::en, .widthPx = 80},
        &window);
    field->setGeometry(0, 0, 80, 20);
    field->setValue(-16);
    // A focusable neighbour, as the inspector has many: the closing editor
    // hands it the focus.
    auto* neighbour = new QWidget(&window);
    neighbour->setFocusPolicy(Qt::StrongFocus);
    neighbour->setGeometry(0, 40, 80, 20);
    // Passes the edited value back to the field, whose `value()` is checked after the commit.
    QObject::connect(field, &ParamField::valueEdited, field, &ParamField::setValue);
    window.resize(200, 100);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    for (const bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "playing" : "stopped");
        // Starts at one second, the middle of the mix, so that a jump to the start can be told
        // from no movement.
        model.transport().seek(48000, false);
        if (playing) {
            ASSERT_EQ(model.transport().play(), parts::Transport::Start::Playing);
        }
        QTest::mouseClick(field, Qt::LeftButton, {}, field->textRect().center());
        ASSERT_TRUE(field->editing());
        // The typed number replaces the selected text; without the selection it would be inserted
        // into the old value.
        field->editor()->selectAll();
        // The two rounds commit different numbers, -16 to -14 and then -14 to -23, so the second
        // also makes a real change. Both lie within -60 to 0.
        QTest::keyClicks(field->editor(), playing ? "-23" : "-14");
        QTest::keyClick(field->editor(), Qt::Key_Return);
        EXPECT_FALSE(field->editing());
        EXPECT_EQ(field->value(), playing ? -23 : -14);
        // At least 48000, not equal to it, because the playhead may advance while playing.
        EXPECT_GE(model.transport().playhead(), 48000) << "the committing Return moved the playhead";
        EXPECT_EQ(model.transport().playing(), playing);
        // Lets the work that was put off when the editor closed finish, so the next Return meets a
        // window with no edit in progress.
        QCoreApplication::processEvents();
        QTest::keyClick(&window, Qt::Key_Return);
        EXPECT_EQ(model.transport().playhead(), 0);
        // Going to the start changes only the position: a playing transport goes on playing and a
        // stopped one stays stopped.
        EXPECT_EQ(model.transport().playing(), playing);
    }
    // The second round ends with the transport still playing, so it is stopped before the model is
    // destroyed.
    model.transport().stop();
}
