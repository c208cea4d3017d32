/*
 * Checks that applyAppearance turns a forced or a system-chosen scheme into the application's
 * palette, and that the Fusion style can be installed. The palette and the style belong to the one
 * QApplication, so they carry over from test to test; each test therefore applies what it needs
 * before it looks.
 */
#include "views/common/appearance.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QStyle>

#include "shell/theme/system_scheme.h"

using namespace zuvo::app;

TEST(Appearance, ForcedSchemesSetTheApplicationPalette) {
    const SystemScheme noPortal(ColorScheme::light, nullptr);
    applyAppearance(ColorScheme::dark, noPortal, Direction::console);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), palette(Direction::console, true).bg);
    EXPECT_EQ(QApplication::palette().color(QPalette::WindowText), palette(Direction::console, true).text);
    applyAppearance(ColorScheme::light, noPortal, Direction::cabina);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), palette(Direction::cabina, false).bg);
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), palette(Direction::cabina, false).accent);
}

TEST(Appearance, SystemFollowsThePortalAndIsLightWithoutOne) {
    const SystemScheme noPortal(ColorScheme::light, nullptr);
    // Dark and light are forced first so that the last call has something to undo. Comparing the
    // whole QPalette, not single colours, also catches a role left behind by a forced scheme.
    applyAppearance(ColorScheme::dark, noPortal, Direction::console);
    applyAppearance(ColorScheme::light, noPortal, Direction::console);
    applyAppearance(std::nullopt, noPortal, Direction::console);
    EXPECT_EQ(QApplication::palette(), qtPalette(palette(Direction::console, false)))
        << "dark → light → system restores the light palette";

    const SystemScheme prefersDark(ColorScheme::dark, nullptr);
    applyAppearance(std::nullopt, prefersDark, Direction::console);
    EXPECT_EQ(QApplication::palette(), qtPalette(palette(Direction::console, true)));
    // An invalid QVariant stands for a portal that gave no value, which must read as light.
    EXPECT_EQ(SystemScheme::fromPortalValue(QVariant()), ColorScheme::light);
}

TEST(Appearance, FusionStyle) {
    useFusionStyle();
    EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
}
