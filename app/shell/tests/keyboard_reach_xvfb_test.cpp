// Tab in the real main window on an X server, keys sent as the window
// system sends them: it reaches every field whose value can be typed and
// types into it, it follows the window's reading order however the rows
// were built, and every stop it reaches has a name for a screen reader.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <functional>
#include <vector>

#include "controls/key_button.h"
#include "controls/param_field.h"
#include "controls/segmented.h"
#include "model/project_model.h"
#include "model/transport.h"
#include "model/undo_history.h"
#include "shell/core/lang.h"
#include "shell/tests/real_window.h"
#include "views/common/window_state.h"
#include "views/main_window/banner.h"
#include "views/main_window/compare_control.h"
#include "views/main_window/content_view.h"
#include "views/main_window/send_panel.h"
#include "views/main_window/status_bar.h"
#include "views/main_window/summary_bar.h"
#include "views/main_window/toolbar.h"

using namespace zuvo::app;
using zuvo::app::test::RealWindow;
using zuvo::app::test::saveGrab;

namespace {

// The field a stop belongs to: the field itself, or the entry it opened.
ParamField* fieldOf(QWidget* stop) {
    if (auto* f = qobject_cast<ParamField*>(stop)) return f;
    return stop ? qobject_cast<ParamField*>(stop->parentWidget()) : nullptr;
}

QWidget* stopOf(QWidget* focus) {
    if (ParamField* f = fieldOf(focus)) return f;
    return focus;
}

struct TabWindow : RealWindow {
    void startWithTracks() {
        startActiveWindow();
        model->commit(Change::replace(fixtureTracks()));
        model->setSelectedID(QStringLiteral("dialog"));
        // Rendered, so that no stop comes or goes while Tab goes round.
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->currentReport().has_value(); }, 120000));
        QTest::qWait(200);
    }
    void key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window()->windowHandle(), Qt::Key(k), modifiers);
    }
    void type(const char* text) {
        for (const char* c = text; *c; ++c) QTest::keyClick(window()->windowHandle(), *c);
    }
    static QWidget* focus() { return QApplication::focusWidget(); }
    // Tab until `reached` holds for the focus; at most `presses` times.
    bool tabUntil(const std::function<bool(QWidget*)>& reached, int presses = 300) {
        for (int i = 0; i < presses; ++i) {
            if (focus() && reached(focus())) return true;
            key(Qt::Key_Tab);
        }
        return focus() && reached(focus());
    }
    // The stops of one whole cycle from the focus on, by `key`, the focus
    // included first; a field stands for the entry it opens, which lasts
    // only while it has the keyboard. `each` sees every stop while it has it.
    std::vector<QWidget*> cycle(int k = Qt::Key_Tab, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                                const std::function<void(QWidget*)>& each = {}) {
        std::vector<QWidget*> stops{stopOf(focus())};
        if (each) each(focus());
        for (int i = 0; i < 400; ++i) {
            key(k, modifiers);
            if (stopOf(focus()) == stops.front()) break;
            stops.push_back(stopOf(focus()));
            if (each) each(focus());
        }
        return stops;
    }
    ParamField* field(const char* name) const { return window()->findChild<ParamField*>(QString::fromLatin1(name)); }
    Track track(const QString& id) const {
        for (const Track& t : model->tracks())
            if (t.id == id) return t;
        return {};
    }
};

std::string describe(QWidget* w) {
    if (!w) return "none";
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return std::string(w->metaObject()->className()) + " " + w->objectName().toStdString() + " '" +
           (a ? a->text(QAccessible::Name).toStdString() : std::string()) + "'";
}

} // namespace

// Tab reaches the Track tab's position and fades and opens each for typing:
// a fade typed and confirmed with Enter is one edit, the keyboard stays on
// the field, Tab and Shift+Tab go on from an open entry to the neighbours,
// and Esc drops what was typed. Every field of the window is reached.
TEST_F(TabWindow, TabReachesEveryTypedFieldAndAFadeIsTypedFromTheKeyboard) {
    settings.setText(QStringLiteral("inspOpen"), QStringLiteral("sec.levelpos"));
    ASSERT_NO_FATAL_FAILURE(startWithTracks());
    // The tab is built again as the project changes: fields are found by name.
    const auto in = [](const char* name) {
        return [name](QWidget* w) { return fieldOf(w) && fieldOf(w)->objectName() == QLatin1String(name); };
    };
    ASSERT_TRUE(field("positionField"));

    ASSERT_TRUE(tabUntil(in("fadeInField"))) << "Tab never reaches Fade-in";
    auto* entry = qobject_cast<QLineEdit*>(focus());
    ASSERT_TRUE(entry) << "the field opens no entry: " << describe(focus());
    EXPECT_EQ(entry->selectedText(), entry->text()) << "the number is selected to be typed over";
    EXPECT_EQ(QAccessible::queryAccessibleInterface(entry)->text(QAccessible::Name), QStringLiteral("Fade-in"));
    saveGrab(window(), QStringLiteral("fade_typed_from_keyboard"));
    const auto steps = model->undoHistory().undoStack().size();
    type("0.25");
    key(Qt::Key_Return);
    EXPECT_EQ(track(QStringLiteral("dialog")).fadeIn, 12000);
    ASSERT_EQ(model->undoHistory().undoStack().size(), steps + 1);
    EXPECT_EQ(model->undoHistory().undoStack().back().label, QStringLiteral("fade-in"));
    ASSERT_TRUE(in("fadeInField")(focus()) && !qobject_cast<QLineEdit*>(focus()))
        << "Enter leaves the keyboard on the field: " << describe(focus());
    EXPECT_TRUE(static_cast<ParamField*>(focus())->focusVisible());
    saveGrab(window(), QStringLiteral("fade_entered_from_keyboard"));
    // There, Right and Left step the value, one edit each, and leave the
    // playhead where it is.
    const qint64 playhead = model->transport().playhead();
    key(Qt::Key_Right);
    EXPECT_GT(track(QStringLiteral("dialog")).fadeIn, 12000);
    key(Qt::Key_Left);
    EXPECT_EQ(track(QStringLiteral("dialog")).fadeIn, 12000);
    EXPECT_EQ(model->undoHistory().undoStack().size(), steps + 3);
    EXPECT_EQ(model->transport().playhead(), playhead);

    // From the field and from its open entry, Tab goes on to the next field.
    ASSERT_TRUE(tabUntil(in("fadeOutField"), 4));
    type("9");
    key(Qt::Key_Escape);
    EXPECT_FALSE(track(QStringLiteral("dialog")).fadeOut.value_or(0)) << "Esc drops the entry";
    EXPECT_EQ(focus(), field("fadeOutField"));
    key(Qt::Key_Tab);
    ASSERT_EQ(fieldOf(focus()), nullptr) << "the entry is left by Tab: " << describe(focus());
    key(Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_TRUE(in("fadeOutField")(focus())) << describe(focus());
    key(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_FALSE(in("fadeOutField")(focus())) << "Shift+Tab from the entry passes over its own field";
    EXPECT_NE(focus(), nullptr);

    // Every field on show is a stop of the cycle.
    std::vector<ParamField*> reached;
    for (QWidget* stop : cycle())
        if (auto* f = qobject_cast<ParamField*>(stop)) reached.push_back(f);
    for (ParamField* f : window()->findChildren<ParamField*>()) {
        if (!f->isVisibleTo(window()) || !f->isEnabled()) continue;
        EXPECT_NE(std::find(reached.begin(), reached.end(), f), reached.end()) << describe(f) << " is never reached";
    }
    EXPECT_GE(reached.size(), 8u) << "the listening level, three track volumes, the inspector's four";
}

// After rows and tabs were built again (another track, the Master tab and
// back, another language), Tab meets the toolbar first, the video button
// between Save and Clear, then the timeline, the inspector with its tabs and
// the bars below; Shift+Tab meets them backwards.
TEST_F(TabWindow, TabFollowsTheWindowsReadingOrder) {
    ASSERT_NO_FATAL_FAILURE(startWithTracks());
    WindowState& state = window()->state();
    model->setSelectedID(QStringLiteral("music"));
    state.setTab(InspectorTab::master);
    QTest::qWait(100);
    state.setTab(InspectorTab::track);
    settings.setText(QStringLiteral("lang"), QStringLiteral("es"));
    model->setNotice(Notice{K::projectSaved, dir.filePath(QStringLiteral("Interviu.zuvo"))});
    QTest::qWait(200);

    ContentView* content = window()->content();
    ToolbarRow* row = toolbar();
    ASSERT_TRUE(tabUntil([&](QWidget* w) { return w == row->importButton(); }));
    const auto steps = model->undoHistory().undoStack().size();
    const std::vector<Track> tracks = model->tracks();
    const std::vector<QWidget*> stops = cycle();
    // Each stop's place from the top of the window: the rows, the timeline
    // before the inspector column beside it.
    const std::vector<QWidget*> parts{
        content->toolbar(),      content->banner(),   content->sendPanel(),
        content->timelineArea(), content->divider(),  content->findChild<QWidget*>(QStringLiteral("columnScroll")),
        content->summaryBar(),   content->statusBar()};
    int last = 0;
    for (QWidget* stop : stops) {
        int part = -1;
        for (int i = 0; i < int(parts.size()); ++i)
            if (parts[i] == stop || parts[i]->isAncestorOf(stop)) part = i;
        ASSERT_GE(part, 0) << describe(stop) << " lies outside the rows";
        EXPECT_GE(part, last) << describe(stop) << " comes after a row below it";
        last = std::max(last, part);
    }
    const auto at = [&](QWidget* w) { return std::find(stops.begin(), stops.end(), w) - stops.begin(); };
    const auto video =
        std::find_if(stops.begin(), stops.end(), [&](QWidget* w) { return row->videoSlot()->isAncestorOf(w); });
    ASSERT_NE(video, stops.end()) << "no video button";
    EXPECT_EQ(video - stops.begin(), at(row->saveButton()) + 1) << "the video button is not after Save";
    EXPECT_EQ(at(row->clearButton()), video - stops.begin() + 1) << "the video button is not before Clear";
    auto* tabs = content->inspectorColumn()->findChild<QWidget*>(QStringLiteral("inspectorTabs"));
    ASSERT_TRUE(tabs);
    EXPECT_LT(at(tabs), at(content->statusBar()->noticeButton())) << "Track/Master after the status bar";

    std::vector<QWidget*> back = cycle(Qt::Key_Tab, Qt::ShiftModifier);
    std::reverse(back.begin() + 1, back.end());
    EXPECT_EQ(back, stops) << "Shift+Tab does not go back the same way";
    EXPECT_EQ(model->undoHistory().undoStack().size(), steps) << "going round changed something";
    EXPECT_TRUE(model->tracks() == tracks) << "going round changed a track";
}

// Every stop of the cycle, on both tabs and in each language, has a name: the
// timeline, its lanes, the inspector and its tab's content, the tab lists,
// the banner's message.
TEST_F(TabWindow, EveryStopHasANameForAScreenReader) {
    settings.setText(QStringLiteral("inspOpen"), QStringLiteral("sec.levelpos"));
    ASSERT_NO_FATAL_FAILURE(startWithTracks());
    model->setIssue(Notice{K::valuesRefused, QStringLiteral("Interviu Maria Popescu: volum; ").repeated(12)});
    WindowState& state = window()->state();
    for (const char* lang : {"ro", "en", "es"}) {
        settings.setText(QStringLiteral("lang"), QString::fromLatin1(lang));
        const Lang shown = langFromSetting(QString::fromLatin1(lang));
        for (const InspectorTab tab : {InspectorTab::track, InspectorTab::master}) {
            SCOPED_TRACE(std::string(lang) + (tab == InspectorTab::track ? " track" : " master"));
            state.setTab(tab);
            QTest::qWait(150);
            ASSERT_TRUE(tabUntil([&](QWidget* w) { return w == toolbar()->importButton(); }));
            cycle(Qt::Key_Tab, Qt::NoModifier, [](QWidget* stop) {
                QAccessibleInterface* a = QAccessible::queryAccessibleInterface(stop);
                ASSERT_TRUE(a) << describe(stop);
                EXPECT_FALSE(a->text(QAccessible::Name).trimmed().isEmpty()) << describe(stop) << " has no name";
            });
            const auto name = [&](const char* objectName) {
                auto* w = window()->findChild<QWidget*>(QString::fromLatin1(objectName));
                return w ? QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name) : QString();
            };
            EXPECT_EQ(name("timelineScroll"), L(K::timelineArea, shown));
            EXPECT_EQ(name("lanesScroll"), L(K::timelineLanes, shown));
            EXPECT_EQ(name("columnScroll"), L(K::inspectorColumn, shown));
            EXPECT_EQ(name("inspectorScroll"), L(K::inspectorColumn, shown) + " · " +
                                                   L(tab == InspectorTab::track ? K::tabTrack : K::tabMaster, shown));
            EXPECT_EQ(name("inspectorTabs"), L(K::inspectorTabs, shown));
            EXPECT_EQ(name("waveMode"), L(K::waveformChoice, shown));
            EXPECT_EQ(QAccessible::queryAccessibleInterface(toolbar()->compareControl()->segmented())
                          ->text(QAccessible::Name),
                      L(K::compareSwitch, shown));
        }
    }
}
