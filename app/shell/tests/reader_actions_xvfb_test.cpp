// What a screen reader's activation does in the real main window: the first
// action every button, switch and slider lists is its own (Press, Toggle,
// Increase), moving the focus only after it, as assistive tools take the
// first action for what activating a control does.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QFile>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "controls/control.h"
#include "model/change.h"
#include "model/render_results.h"
#include "shell/tests/real_window.h"
#include "shell/tests/window_keys.h"
#include "views/main_window/content_view.h"
#include "views/main_window/status_bar.h"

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

    // Activating Cancel ends the render.
    QAccessibleInterface* cancel =
        QAccessible::queryAccessibleInterface(window()->content()->statusBar()->cancelButton());
    cancel->actionInterface()->doAction(cancel->actionInterface()->actionNames().value(0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model->results().rendering(); }, 5000)) << "the render goes on";
    EXPECT_TRUE(model->results().cancelNote());
}
