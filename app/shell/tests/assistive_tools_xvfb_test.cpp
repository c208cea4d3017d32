// What an assistive tool reads and does in the real main window, through the
// interfaces Qt hands to AT-SPI: names and descriptions as the editor reads
// them (no markup, buttons by what they do), a zoom by the zoom it sets, the
// settings as a window; and a focus the tool gives counts as the keyboard's.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QFileInfo>
#include <QTest>

#include <vector>

#include <qcoro/qcorotask.h>

#include "controls/control.h"
#include "controls/level_slider.h"
#include "controls/param_field.h"
#include "model/change.h"
#include "model/transport.h"
#include "model/view_state.h"
#include "shell/settings_window.h"
#include "shell/tests/real_window.h"
#include "shell/tests/window_keys.h"
#include "views/inspector/parts.h"

using namespace zuvo::app;
using zuvo::app::test::press;
using zuvo::app::test::RealWindow;

namespace {

struct AssistedWindow : RealWindow {
    std::vector<ShortcutAction> ran; // what the shortcuts ran, in order

    void startWithTrack() {
        settings.setText("inspOpen", "sec.levelpos");
        startActiveWindow();
        QObject::connect(center.get(), &ShortcutCenter::triggered, [this](ShortcutAction a) { ran.push_back(a); });
        const Track dialog = fixtureTracks()[0];
        model->commit(Change::replace({dialog}));
        model->setSelectedID(dialog.id);
        QCoro::waitFor(model->settled());
        QTest::qWait(200);
    }
    template <class T = QWidget>
    T* named(const char* name) const {
        return window()->findChild<T*>(QString::fromLatin1(name));
    }
    static QAccessibleInterface* ax(QWidget* widget) { return QAccessible::queryAccessibleInterface(widget); }
};

} // namespace

TEST_F(AssistedWindow, NamesValuesAndWindowsReadAsTheEditorSeesThem) {
    ASSERT_NO_FATAL_FAILURE(startWithTrack());
    // The file under the track's name and the row of what the processing
    // applies to: the name as written, not the markup of its tooltip.
    const QString file = QFileInfo(model->tracks()[0].url.fileName()).completeBaseName();
    QWidget* source = named("sourceLine");
    QWidget* scope = named("procScope");
    ASSERT_TRUE(source && scope);
    for (QWidget* w : {source, scope->parentWidget()}) {
        const QString description = ax(w)->text(QAccessible::Description);
        EXPECT_TRUE(description.contains(file) && !description.contains('<')) << description.toStdString();
    }

    // The zoom slider tells the pixels a second the field beside it shows,
    // and takes them.
    QAccessibleValueInterface* zoom = ax(named<LevelSlider>("zoom"))->valueInterface();
    ASSERT_TRUE(zoom);
    EXPECT_NEAR(zoom->currentValue().toDouble(), named<ParamField>("zoomField")->value(), 1e-6);
    EXPECT_NEAR(zoom->minimumValue().toDouble(), 20, 1e-6);
    EXPECT_NEAR(zoom->maximumValue().toDouble(), 192000, 1e-3);
    zoom->setCurrentValue(240.0);
    EXPECT_NEAR(model->viewState().pixelsPerSecond(), 240, 1e-6);
    EXPECT_NEAR(zoom->currentValue().toDouble(), 240, 1e-6);

    // Position's steps, by what they do, in each language.
    const struct {
        const char* lang;
        const char* back;
        const char* on;
    } steps[] = {
        {"en", "Move the track 0.1 s earlier", "Move the track 0.1 s later"},
        {"ro", "Mută pista cu 0,1 s mai devreme", "Mută pista cu 0,1 s mai târziu"},
        {"es", "Mover la pista 0,1 s antes", "Mover la pista 0,1 s después"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.lang);
        settings.setText(QStringLiteral("lang"), QString::fromLatin1(s.lang));
        QTest::qWait(200); // the tab built in the language
        ASSERT_TRUE(named("positionBack") && named("positionForward"));
        EXPECT_EQ(ax(named("positionBack"))->text(QAccessible::Name), QString::fromUtf8(s.back));
        EXPECT_EQ(ax(named("positionForward"))->text(QAccessible::Name), QString::fromUtf8(s.on));
    }
    settings.setText(QStringLiteral("lang"), QStringLiteral("en"));

    // Settings reads as a window named by its title.
    app->openSettings();
    SettingsWindow* settingsWindow = app->settingsWindow();
    ASSERT_TRUE(settingsWindow && QTest::qWaitForWindowExposed(settingsWindow));
    EXPECT_EQ(ax(settingsWindow)->role(), QAccessible::Window);
    EXPECT_EQ(ax(settingsWindow)->text(QAccessible::Name), settingsWindow->windowTitle());
    EXPECT_FALSE(settingsWindow->windowTitle().isEmpty());
    settingsWindow->close();
}

// SetFocus from an assistive tool, then keys: the control takes them as it
// would after Tab; Right steps the volume, not the playhead, and Space
// opens or closes a fold instead of playing.
TEST_F(AssistedWindow, AFocusGivenByAnAssistiveToolTakesTheKeysTabWould) {
    ASSERT_NO_FATAL_FAILURE(startWithTrack());
    const auto setFocus = [&](QWidget* w) {
        QAccessibleActionInterface* actions = ax(w)->actionInterface();
        ASSERT_TRUE(actions && actions->actionNames().contains(QAccessibleActionInterface::setFocusAction()));
        actions->doAction(QAccessibleActionInterface::setFocusAction());
        QTest::qWait(50);
        ASSERT_EQ(QApplication::focusWidget(), w);
        EXPECT_TRUE(static_cast<Control*>(w)->focusVisible()) << "its ring does not show";
    };

    ASSERT_NO_FATAL_FAILURE(setFocus(named("volumeSlider")));
    model->transport().seek(0, false);
    press(window(), Qt::Key_Right);
    EXPECT_TRUE(ran.empty()) << "a shortcut ran";
    EXPECT_EQ(model->tracks()[0].gainDb, 1) << "Right did not step the volume";
    EXPECT_EQ(model->transport().playhead(), 0) << "Right moved the playhead";

    auto* header = named("sec.levelpos")->findChild<insp::FoldHeader*>();
    ASSERT_TRUE(header);
    const bool open = header->open();
    ASSERT_NO_FATAL_FAILURE(setFocus(header));
    press(window(), Qt::Key_Space);
    QTest::qWait(200);
    EXPECT_TRUE(ran.empty()) << "Space went to the transport";
    EXPECT_FALSE(model->transport().playing() || model->transport().playPending());
    EXPECT_NE(named("sec.levelpos")->findChild<insp::FoldHeader*>()->open(), open) << "the fold did not toggle";
}
