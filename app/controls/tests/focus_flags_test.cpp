// Whether keys belong to a text being typed: the widgets that count as text
// editors, the focus they need, and a parameter field's raised flag; and the
// one rule of what a key does to the focused control, which the controls
// follow.
#include "controls/focus_flags.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <functional>

#include "controls/key_button.h"
#include "controls/level_slider.h"
#include "controls/pill_switch.h"
#include "controls/segmented.h"
#include "edit_log.h"
#include "shell/core/settings.h"

namespace zuvo::app {
namespace {

// Each round puts one widget and a plain button into a fresh active window, then moves the focus
// between the two. That separates what a widget is, which isTextEditor answers, from whether it is
// being typed into, which textEditing answers.
TEST(FocusFlags, TextEditorsAreTheWidgetsThatTakeTypedText) {
    struct Case {
        const char* name;
        // Hands out a widget without a parent; adding it to the layout gives it to the round's
        // window, which deletes it.
        std::function<QWidget*()> make;
        bool editor;
    };
    const Case cases[] = {
        {"line edit", [] { return new QLineEdit; }, true},
        {"read-only line edit",
         [] {
             auto* w = new QLineEdit;
             w->setReadOnly(true);
             return w;
         },
         false},
        {"plain text", [] { return new QPlainTextEdit; }, true},
        {"read-only spin box",
         [] {
             auto* w = new QSpinBox;
             w->setReadOnly(true);
             return w;
         },
         false},
        {"spin box", [] { return new QSpinBox; }, true},
        {"combo box", [] { return new QComboBox; }, false},
        {"editable combo box",
         [] {
             auto* w = new QComboBox;
             w->setEditable(true);
             return w;
         },
         true},
        {"key sequence field", [] { return new QKeySequenceEdit; }, true},
        {"button", [] { return new QPushButton; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        QWidget* widget = c.make();
        auto* other = new QPushButton;
        layout->addWidget(widget);
        layout->addWidget(other);
        showActive(&window);
        EXPECT_EQ(FocusFlags::isTextEditor(widget), c.editor);
        other->setFocus();
        EXPECT_FALSE(FocusFlags::shared().textEditing(widget)) << "without the focus";
        widget->setFocus();
        // Asks the window who holds the focus, because setFocus on a composite widget may land on
        // its focus proxy.
        EXPECT_EQ(FocusFlags::shared().textEditing(window.focusWidget()), c.editor);
    }
    EXPECT_FALSE(FocusFlags::shared().textEditing(nullptr));
    // With the flag raised the answer is yes even for a null widget, which a line earlier gave no.
    FocusFlags::shared().setTextEditing(true); // a parameter field's editor has the keyboard
    EXPECT_TRUE(FocusFlags::shared().textEditing(nullptr));
    // The flag lives in the shared instance, so leaving it raised would make later tests in this
    // process see text being typed.
    FocusFlags::shared().setTextEditing(false);
}

// What a key does to each kind of control, by how it got the focus, and
// that the control does that and nothing else: one press however long the
// key is held, one step, or nothing (the key goes on to its parents).
TEST(FocusFlags, OneRuleDecidesWhatAKeyDoesToTheFocusedControl) {
    QTemporaryDir dir;
    // Declared before the window, so the settings are still there when the window deletes the
    // slider made with them.
    Settings settings(dir.filePath(QStringLiteral("settings.json")));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Takes the focus before each walk with Tab. As the first widget in the window it has all the
    // controls after it.
    auto* start = new QLineEdit;
    auto* button = new KeyButton({.label = "Export"});
    auto* latch = new KeyButton({.label = "M", .toggle = true});
    auto* pill = new PillSwitch;
    auto* choice = new Segmented({.labels = {"Track", "Master", "Roles"}});
    auto* slider = new LevelSlider(settings, {.lo = -10, .hi = 10, .step = 1});
    // The list type is spelled out because the pointers have different types and a bare braced
    // list could not be deduced. The order of adding is also the Tab order.
    for (QWidget* w : std::initializer_list<QWidget*>{start, button, latch, pill, choice, slider}) layout->addWidget(w);
    // The middle one of three, so that both Left and Right have a neighbour to move to.
    choice->setSelected(1);
    showActive(&window);
    int acted = 0; // clicks, toggles, choices and edits
    QObject::connect(button, &KeyButton::clicked, [&] { ++acted; });
    QObject::connect(latch, &KeyButton::clicked, [&] { ++acted; });
    QObject::connect(pill, &PillSwitch::toggled, [&] { ++acted; });
    QObject::connect(choice, &Segmented::chosen, [&](int) { ++acted; });
    QObject::connect(slider, &LevelSlider::valueEdited, [&] { ++acted; });

    // How the control got the focus decides as much as the key does: after a click the button, the
    // switch and the choice leave their keys alone, while the slider still takes its arrows.
    enum class By { tab, click };
    const Qt::KeyboardModifiers none;
    // The rows pair near misses. The keypad's Enter carries a modifier of its own and still
    // presses, but Ctrl+Space does not; a latch takes Space but not Return; a choice steps with
    // Left and Right and lets Up pass. The controls are shared, so a row starts from the state the
    // rows before it left.
    const struct {
        const char* what;
        Control* control;
        By by;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        bool repeat; // an auto-repeat of a held key
        ControlKey use;
    } cases[] = {
        {"button: Space", button, By::tab, Qt::Key_Space, none, false, ControlKey::press},
        {"button: Return", button, By::tab, Qt::Key_Return, none, false, ControlKey::press},
        {"button: keypad Enter", button, By::tab, Qt::Key_Enter, Qt::KeypadModifier, false, ControlKey::press},
        {"button: Space held", button, By::tab, Qt::Key_Space, none, true, ControlKey::press},
        {"button: Home", button, By::tab, Qt::Key_Home, none, false, ControlKey::none},
        {"button: Ctrl+Space", button, By::tab, Qt::Key_Space, Qt::ControlModifier, false, ControlKey::none},
        {"button clicked: Space", button, By::click, Qt::Key_Space, none, false, ControlKey::none},
        {"button clicked: Return", button, By::click, Qt::Key_Return, none, false, ControlKey::none},
        {"latch: Space", latch, By::tab, Qt::Key_Space, none, false, ControlKey::press},
        {"latch: Return", latch, By::tab, Qt::Key_Return, none, false, ControlKey::none},
        {"switch: Space", pill, By::tab, Qt::Key_Space, none, false, ControlKey::press},
        {"switch: Space held", pill, By::tab, Qt::Key_Space, none, true, ControlKey::press},
        {"switch clicked: Space", pill, By::click, Qt::Key_Space, none, false, ControlKey::none},
        {"choice: Left", choice, By::tab, Qt::Key_Left, none, false, ControlKey::back},
        {"choice: Right", choice, By::tab, Qt::Key_Right, none, false, ControlKey::on},
        {"choice: Space", choice, By::tab, Qt::Key_Space, none, false, ControlKey::press},
        {"choice: Return", choice, By::tab, Qt::Key_Return, none, false, ControlKey::press},
        {"choice: Up", choice, By::tab, Qt::Key_Up, none, false, ControlKey::none},
        {"choice clicked: Right", choice, By::click, Qt::Key_Right, none, false, ControlKey::none},
        {"slider clicked: Left", slider, By::click, Qt::Key_Left, none, false, ControlKey::back},
        {"slider: Right", slider, By::tab, Qt::Key_Right, none, false, ControlKey::on},
        {"slider: Space", slider, By::tab, Qt::Key_Space, none, false, ControlKey::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.by == By::tab) {
            // Starting over from the line edit makes the focus arrive by a real Tab, even when the
            // row before used the same control. The bound of 8 is above the five controls to pass,
            // so an unreachable one ends the loop and fails the assertion below.
            start->setFocus();
            for (int i = 0; i < 8 && !c.control->hasFocus(); ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        } else {
            clickAt(c.control, c.control->rect().center());
        }
        ASSERT_TRUE(c.control->hasFocus());
        // Cleared after the focus is in place, since the click that gave it may have acted on the
        // control already.
        acted = 0;
        // Built by hand because the test needs to set the auto-repeat flag and to look at the same
        // event after delivery.
        QKeyEvent key(QEvent::KeyPress, c.key, c.mods, c.key == Qt::Key_Space ? " " : "", c.repeat);
        EXPECT_EQ(FocusFlags::controlKey(c.control, key), c.use);
        QApplication::sendEvent(c.control, &key);
        // A held Space is still a press and is accepted, but acts zero times: press with repeat
        // makes this false. Without the repeat the same row expects one action.
        const bool acts = c.use != ControlKey::none && !(c.use == ControlKey::press && c.repeat);
        EXPECT_EQ(acted, acts ? 1 : 0);
        // An ignored key event is offered to the parents, and the plain window ignores it too, so
        // an accepted event here means that the control took it.
        EXPECT_EQ(key.isAccepted(), c.use != ControlKey::none) << "a key the control does not take goes on";
    }
}

} // namespace
} // namespace zuvo::app
