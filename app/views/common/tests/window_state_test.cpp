/*
 * Checks that WindowState passes stored fields through to Settings under fixed keys and keeps the
 * view state to itself. Stored values change either through its setters or by a direct write to
 * the store, and both must lead to one changed signal. The palette is worked out from the style,
 * the scheme and the system's answer, and follows the store in the same way.
 */
#include "views/common/window_state.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "view_fixture.h"

using namespace zuvo::app;
using zuvo::app::test::makeTrack;
using zuvo::app::test::ViewFixture;

TEST(WindowState, StoredFieldsStartAtTheirDefaultsAndWriteTheirKeys) {
    ViewFixture f;
    WindowState& s = *f.state;
    EXPECT_EQ(s.rowH(), 96);
    EXPECT_EQ(s.inspW(), 340);
    EXPECT_EQ(s.inspOpenRaw(), "");
    EXPECT_FALSE(s.inspHidden());
    // The getters above have already run, so a getter that saved its default would be caught here.
    EXPECT_FALSE(f.settings.contains("inspectorW")) << "reading writes no default";

    s.setInspW(420);
    s.setRowH(120);
    s.setInspOpenRaw("sec.levelpos,sec.chan");
    EXPECT_EQ(f.settings.number("inspectorW"), 420);
    EXPECT_EQ(f.settings.number("rowH"), 120);
    EXPECT_EQ(f.settings.text("inspOpen"), "sec.levelpos,sec.chan");
}

TEST(WindowState, FollowsTheStoreSoTheShortcutAndTheToolbarFlipOneValue) {
    ViewFixture f;
    QSignalSpy changed(f.state.get(), &WindowState::changed);
    // The toggle-inspector shortcut writes the key directly.
    f.settings.setBoolean("inspHidden", true);
    EXPECT_TRUE(f.state->inspHidden());
    EXPECT_EQ(changed.count(), 1);
    f.state->setInspHidden(false);
    EXPECT_EQ(f.settings.boolean("inspHidden"), false);
    // The setter writes through the store, and the count rises by one, not two: the setter and the
    // store's notification must not both signal.
    EXPECT_EQ(changed.count(), 2);
    f.settings.setText("unrelated", "x");
    // A key the window does not use must stay silent, or every settings write would refresh the
    // views.
    EXPECT_EQ(changed.count(), 2);
}

TEST(WindowState, ViewStateLastsWithTheWindowAndReportsChanges) {
    ViewFixture f;
    QSignalSpy changed(f.state.get(), &WindowState::changed);
    EXPECT_EQ(f.state->tab(), InspectorTab::track);
    f.state->setTab(InspectorTab::master);
    // Setting the same tab again reports nothing, so the four signals are the tab once and the
    // three switches.
    f.state->setTab(InspectorTab::master);
    f.state->setShowWarnings(true);
    f.state->setShowExact(true);
    f.state->setShowAdvProc(true);
    EXPECT_EQ(changed.count(), 4);
    EXPECT_FALSE(f.settings.contains("tab"));
}

TEST(WindowState, PaletteFollowsStyleSchemeAndSystem) {
    ViewFixture f;
    QSignalSpy paletteSpy(f.state.get(), &WindowState::paletteChanged);
    // With no appearance stored there is no forced scheme, and the fixture's light system decides.
    EXPECT_FALSE(f.state->scheme());
    EXPECT_EQ(f.state->pal().bg, palette(Direction::console, false).bg);
    f.settings.setText("appearance", "dark");
    EXPECT_EQ(f.state->pal().bg, palette(Direction::console, true).bg);
    f.settings.setText("direction", "cabina");
    EXPECT_EQ(f.state->pal().bg, palette(Direction::cabina, true).bg);
    EXPECT_EQ(paletteSpy.count(), 2);

    // A second state shares the settings but has a dark system, so "system" resolves to dark here.
    // The scheme is declared first because the state refers to it and must go before it.
    SystemScheme dark(ColorScheme::dark, nullptr);
    WindowState followsDark(*f.model, f.settings, dark);
    f.settings.setText("appearance", "system");
    EXPECT_TRUE(followsDark.pal().dark);
    f.settings.setText("appearance", "light");
    EXPECT_FALSE(followsDark.pal().dark);
}

TEST(WindowState, SelectedAndRoleName) {
    ViewFixture f;
    EXPECT_FALSE(f.state->selected());
    f.model->commit(Change::replace({makeTrack("A"), makeTrack("B", Role::Music)}).quiet());
    // No selection has been made by the test, so the first track is expected.
    EXPECT_EQ(f.state->selected()->id, "A");
    f.model->setSelectedID(QString("B"));
    EXPECT_EQ(f.state->selected()->id, "B");
    f.settings.setText("lang", "en");
    EXPECT_EQ(f.state->roleName(f.state->selected()->role), "Music");
}

TEST(WindowState, HintComesFromTheOwnerOfTheShortcuts) {
    ViewFixture f;
    // Until a function is assigned, hint must cope with its absence and give no text. The same
    // goes for an id the function does not know.
    EXPECT_EQ(f.state->hint("playPause"), "");
    f.state->shortcutHint = [](const QString& id, Lang) {
        return id == "playPause" ? QStringLiteral(" (Space)") : QString();
    };
    EXPECT_EQ(f.state->hint("playPause"), " (Space)");
    EXPECT_EQ(f.state->hint("toStart"), "");
}
