// Pixel tests of painted widgets: the application font is DejaVu Sans and a
// pixel is a pixel, whatever the machine's font configuration says. Included
// once per test program; it registers itself with GoogleTest.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <QScreen>

namespace zuvo::app::testing {

class PinnedFont : public ::testing::Environment {
public:
    void SetUp() override {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setStyleHint(QFont::SansSerif, QFont::PreferMatch);
        QApplication::setFont(font);
        ASSERT_EQ(QFontInfo(QApplication::font()).family(), QStringLiteral("DejaVu Sans"))
            << "fonts-dejavu-core is not installed";
        ASSERT_EQ(qApp->devicePixelRatio(), 1.0);
    }
};

inline ::testing::Environment* const kPinnedFont = ::testing::AddGlobalTestEnvironment(new PinnedFont);

} // namespace zuvo::app::testing
