/*
 * Checks the comma-separated list of open cards, first as plain string functions and then through
 * the window state and its settings file.
 */
#include <gtest/gtest.h>

#include "views/common/tests/view_fixture.h"
#include "views/inspector/open_state.h"

namespace zuvo::app {
namespace {

TEST(OpenState, ToggleKeepsTheListSortedWithoutDuplicatesOrEmptyParts) {
    struct Case {
        const char* name;
        QString raw, key, after;
    } cases[] = {
        {"empty list stores the key alone", "", "trk.hp", "trk.hp"},
        {"second key sorts first", "trk.hp", "sec.chan", "sec.chan,trk.hp"},
        {"present key goes", "sec.chan,trk.hp", "trk.hp", "sec.chan"},
        {"dirty list is cleaned", ",trk.eq,,trk.eq", "trk.peak", "trk.eq,trk.peak"},
        {"last key leaves an empty list", "sec.result", "sec.result", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(toggledOpen(c.raw, c.key), c.after) << c.name;
}

// Parts are compared whole, so trk.eqx does not open trk.eq, and an empty key is never open, even
// in an empty list.
TEST(OpenState, OpenTestMatchesWholeParts) {
    EXPECT_TRUE(isOpen(QStringLiteral(",trk.eq,,trk.eq"), QStringLiteral("trk.eq")));
    EXPECT_FALSE(isOpen(QStringLiteral("trk.eqx"), QStringLiteral("trk.eq")));
    EXPECT_FALSE(isOpen(QString(), QString()));
}

// A second Settings object reads the same file, so the list must have reached the disk. The keys
// are toggled in reverse order to show that the stored list is sorted.
TEST(OpenState, ToggleWritesTheStoredSettingThatSurvivesARestart) {
    test::ViewFixture fx;
    toggleOpen(*fx.state, QStringLiteral("sec.levelpos"));
    toggleOpen(*fx.state, QStringLiteral("mst.duck"));
    EXPECT_TRUE(isOpen(*fx.state, QStringLiteral("sec.levelpos")));
    Settings again(fx.dir.filePath(QStringLiteral("settings.json")));
    WindowState restarted(*fx.model, again, fx.system);
    EXPECT_EQ(restarted.inspOpenRaw(), QStringLiteral("mst.duck,sec.levelpos"));
}

} // namespace
} // namespace zuvo::app
