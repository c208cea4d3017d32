// The place the keyboard keeps in the real main window, keys sent as the
// window system sends them: a control Tab reached that disables itself
// under Space leaves the focus to the window, Space and the arrows go to
// the transport, and the next Tab or Shift+Tab goes on from its place.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <functional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "controls/control.h"
#include "controls/key_button.h"
#include "model/change.h"
#include "model/records/master_settings.h"
#include "model/records/proc_spec.h"
#include "model/transport.h"
#include "shell/tests/real_window.h"
#include "shell/tests/window_keys.h"
#include "views/common/window_state.h"

using namespace zuvo::app;
using zuvo::app::test::press;
using zuvo::app::test::RealWindow;
using zuvo::app::test::tabTo;

namespace {

struct PlaceWindow : RealWindow {
    std::vector<ShortcutAction> ran; // what the shortcuts ran, in order

    void startActive() {
        startActiveWindow();
        QObject::connect(center.get(), &ShortcutCenter::triggered, [this](ShortcutAction a) { ran.push_back(a); });
    }
    void stopPlaying() {
        if (model->transport().playing() || model->transport().playPending()) model->transport().stop();
        ran.clear();
    }
    // The focused widget by the name of it or of the nearest named widget
    // that holds it (a field's open entry is its field's), so that a row
    // built again names its stops as before; empty when none has the focus.
    static QString focusName() {
        for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
            if (!w->objectName().isEmpty()) return w->objectName() + "/" + w->accessibleName();
        return {};
    }
};

} // namespace

// Space on a Reset or on "Apply to track" that Tab reached: it disables
// itself and the focus falls to the window, where Space and Right go to the
// transport; then Tab reaches the stop after it and Shift+Tab the one
// before it, not the toolbar's first button.
TEST_F(PlaceWindow, TabGoesOnFromAControlThatDisabledItself) {
    settings.setText("inspOpen", "mst.bal,sec.levelpos,sec.variants");
    startActive();
    Track dialog = fixtureTracks()[0];
    const ProcSpec own = dialog.effectiveProc();
    ProcSpec other = own;
    other.hpOn = !other.hpOn;
    dialog.variants = std::vector<ProcVariant>{{"B", "Varianta B", other}};
    MasterSettings master = model->master();
    master.on = true;
    master.balance = true;
    model->commit(Change::toMaster(master).quiet());
    model->commit(Change::replace({dialog}));
    model->setSelectedID(dialog.id);
    QCoro::waitFor(model->settled());
    QTest::qWait(200);
    const auto masterReset = [&]() -> QWidget* {
        for (auto* c : window()->findChildren<KeyButton*>())
            if (c->isVisible() && c->accessibleName().contains("Music vs dialogue")) return c;
        return nullptr;
    };
    const struct {
        const char* what;
        InspectorTab tab;
        std::function<QWidget*()> reset;
        std::function<void()> unset; // the reset enabled again
    } cases[] = {
        {"the track's volume", InspectorTab::track,
         [&] { return window()->findChild<QWidget*>(QStringLiteral("volumeReset")); },
         [&] {
             Track t = model->tracks()[0];
             t.gainDb = -3;
             model->commit(Change::edit(t));
         }},
        {"music vs dialogue", InspectorTab::master, masterReset,
         [&] {
             MasterSettings m = model->master();
             m.balMusicLu = -10;
             model->commit(Change::toMaster(m));
         }},
        {"Apply to track", InspectorTab::track,
         [&]() -> QWidget* {
             auto* row = window()->findChild<QWidget*>(QStringLiteral("variantRow0"));
             return row ? row->findChild<KeyButton*>() : nullptr;
         },
         [&] {
             Track t = model->tracks()[0];
             t.proc = own;
             model->commit(Change::edit(t));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        window()->state().setTab(c.tab);
        // The stops around the Reset while it stands.
        c.unset();
        QCoro::waitFor(model->settled());
        QTest::qWait(200);
        ASSERT_TRUE(c.reset() && c.reset()->isEnabled());
        ASSERT_TRUE(tabTo(window(), c.reset())) << "Tab never reaches the Reset";
        press(window(), Qt::Key_Tab);
        const QString after = focusName();
        press(window(), Qt::Key_Backtab);
        ASSERT_EQ(QApplication::focusWidget(), c.reset());
        press(window(), Qt::Key_Backtab);
        const QString before = focusName();
        press(window(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), c.reset());
        ASSERT_FALSE(after.isEmpty() || before.isEmpty());

        for (const Qt::Key tab : {Qt::Key_Tab, Qt::Key_Backtab}) {
            SCOPED_TRACE(tab == Qt::Key_Tab ? "Tab" : "Shift+Tab");
            if (QApplication::focusWidget() != c.reset()) {
                c.unset();
                QCoro::waitFor(model->settled());
                QTest::qWait(200);
                ASSERT_TRUE(tabTo(window(), c.reset()));
            }
            press(window(), Qt::Key_Space);
            QCoro::waitFor(model->settled());
            QTest::qWait(200); // the tab built again
            ASSERT_FALSE(c.reset()->isEnabled()) << "Space did not reset";
            ASSERT_EQ(QApplication::focusWidget(), nullptr) << "the focus went on to " << focusName().toStdString();
            stopPlaying();
            model->transport().seek(0, false);
            press(window(), Qt::Key_Space);
            press(window(), Qt::Key_Space);
            press(window(), Qt::Key_Right);
            EXPECT_EQ(ran, (std::vector{ShortcutAction::playPause, ShortcutAction::playPause, ShortcutAction::fwd1}));
            EXPECT_GT(model->transport().playhead(), 0) << "Right did not move the playhead";
            stopPlaying();
            press(window(), tab);
            EXPECT_EQ(focusName().toStdString(), (tab == Qt::Key_Tab ? after : before).toStdString());
        }
    }
}
