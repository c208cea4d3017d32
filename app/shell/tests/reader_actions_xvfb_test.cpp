// What a screen reader's activation does in the real main window: the first
// action every button, switch and slider lists is its own (Press, Toggle,
// Increase), moving the focus only after it, as assistive tools take the
// first action for what activating a control does; a press that opens a
// file dialog answers the call before the dialog opens.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <algorithm>

#include <qcoro/qcorotask.h>

#include "controls/control.h"
#include "controls/key_button.h"
#include "model/change.h"
#include "model/render_results.h"
#include "model/transport.h"
#include "shell/qt_dialogs.h"
#include "shell/tests/real_window.h"
#include "shell/tests/window_keys.h"
#include "views/main_window/compare_control.h"
#include "views/main_window/content_view.h"
#include "views/main_window/status_bar.h"
#include "views/main_window/toolbar.h"
#include "views/video/video_toolbar_buttons.h"

using namespace zuvo::app;
using zuvo::app::test::RealWindow;

TEST_F(RealWindow, EveryControlsFirstActionIsItsOwn) {
    qputenv("ZUVO_ENGINE_PATH", QFile::encodeName(test::engineUntilCancel(dir.filePath(QStringLiteral("engine")))));
    start();
    window()->resize(1100, 720);
    const Track track = fixtureTracks()[0];
    model->commit(Change::replace({track}));
    model->setSelectedID(track.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->results().rendering(); }, 10000));
    QTest::qWait(200);

    using Action = QAccessibleActionInterface;
    const auto own = [](QAccessible::Role role, bool adjustable) -> QString {
        if (adjustable) return Action::increaseAction();
        if (role == QAccessible::CheckBox) return Action::toggleAction();
        return role == QAccessible::Button ? Action::pressAction() : QString();
    };
    int counted = 0;
    for (Control* c : window()->findChildren<Control*>()) {
        if (!c->isVisibleTo(window())) continue;
        QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(c);
        const QString first = own(ax->role(), c->axAdjustable());
        if (first.isEmpty()) continue; // a choice of segments: its segments are buttons
        SCOPED_TRACE(c->metaObject()->className() + (" '" + ax->text(QAccessible::Name).toStdString()) + "'");
        ++counted;
        ASSERT_TRUE(ax->actionInterface());
        const QStringList names = ax->actionInterface()->actionNames();
        ASSERT_FALSE(names.isEmpty());
        EXPECT_EQ(names.first(), first);
        if (c->isEnabled() && c->focusPolicy() & Qt::TabFocus) EXPECT_EQ(names.last(), Action::setFocusAction());
    }
    EXPECT_GE(counted, 35) << "Import, Open, Play, Mute, Solo, the switches, the sliders, Cancel…";

    // While the mix is made, Original reads as what it is: not to be chosen.
    QAccessibleInterface* original =
        QAccessible::queryAccessibleInterface(toolbar()->compareControl()->segmented())->child(0);
    ASSERT_TRUE(original);
    EXPECT_TRUE(original->state().disabled);
    original->actionInterface()->doAction(Action::pressAction());
    QTest::qWait(50);
    EXPECT_EQ(model->transport().variant(), Variant::Processed);

    // Activating Cancel ends the render.
    QAccessibleInterface* cancel =
        QAccessible::queryAccessibleInterface(window()->content()->statusBar()->cancelButton());
    cancel->actionInterface()->doAction(cancel->actionInterface()->actionNames().value(0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model->results().rendering(); }, 5000)) << "the render goes on";
    EXPECT_TRUE(model->results().cancelNote());
}

namespace {

int visibleDialogs() {
    const QWidgetList windows = QApplication::topLevelWidgets();
    return int(std::count_if(windows.cbegin(), windows.cend(),
                             [](QWidget* w) { return qobject_cast<QDialog*>(w) && w->isVisible(); }));
}

} // namespace

// A screen reader's Press on a button that opens a file dialog returns at
// once, the dialog opening after it; presses while it shows open no second.
TEST_F(RealWindow, APressThatOpensAFileDialogReturnsAtOnce) {
    QtDialogs onScreen; // the application's own, as the program has them
    start([&](ProjectModel& m) { m.setDialogs(&onScreen); });
    window()->resize(1100, 720);
    model->commit(Change::replace({fixtureTracks()[0]}));
    QCoro::waitFor(model->settled());
    auto* video = toolbar()->videoSlot()->findChild<VideoToolbarButtons*>();
    ASSERT_TRUE(video);
    const struct {
        const char* what;
        KeyButton* button;
    } cases[] = {
        {"Import audio", toolbar()->importButton()},
        {"Open project", toolbar()->openButton()},
        {"Save project", toolbar()->saveButton()},
        {"Add reference video", video->addButton()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.button->isEnabled());
        QAccessibleActionInterface* action = QAccessible::queryAccessibleInterface(c.button)->actionInterface();
        bool returned = false;
        bool shownInTheCall = false;
        int dialogs = 0;
        QTimer poll;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible()) return;
            if (!returned) {
                shownInTheCall = true;
                return;
            }
            poll.stop();
            for (int i = 0; i < 3; ++i) action->doAction(action->actionNames().value(0));
            QTest::qWait(300);
            dialogs = std::max(dialogs, visibleDialogs());
            dialog->reject();
        });
        poll.start();
        QTimer giveUp; // a dialog run inside a call is closed, so that the call ends
        QObject::connect(&giveUp, &QTimer::timeout, [&] {
            dialogs = std::max(dialogs, visibleDialogs());
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
        });
        giveUp.start(3000);
        action->doAction(action->actionNames().value(0));
        returned = true;
        EXPECT_FALSE(shownInTheCall) << "the dialog ran inside the call";
        EXPECT_TRUE(QTest::qWaitFor([&] { return !poll.isActive(); }, 10000)) << "no dialog opened";
        EXPECT_EQ(dialogs, 1) << "a press while it showed opened another";
        QTest::qWait(200);
        EXPECT_FALSE(QApplication::activeModalWidget());
    }
}
