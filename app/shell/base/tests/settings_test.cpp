#include "shell/base/settings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

using zuvo::app::Settings;

namespace {

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath(QStringLiteral("ZUVO.json"));
    }
    QTemporaryDir dir;
    QString file;
};

TEST_F(SettingsTest, ValuesKeepTheirTypeAcrossInstances) {
    {
        Settings s(file);
        s.setInteger(QStringLiteral("cacheMaxMB"), 10240);
        s.setNumber(QStringLiteral("listenDb"), -6.5);
        s.setNumber(QStringLiteral("waveVZoom"), 2.0);
        s.setBoolean(QStringLiteral("inspHidden"), true);
        s.setText(QStringLiteral("lang"), QStringLiteral("es"));
        s.setText(QStringLiteral("shortcuts.v1"), QStringLiteral("{\"a\":\"ț\"}"));
    }
    Settings s(file);
    EXPECT_EQ(s.integer(QStringLiteral("cacheMaxMB")), 10240);
    EXPECT_EQ(s.number(QStringLiteral("listenDb")), -6.5);
    EXPECT_EQ(s.number(QStringLiteral("waveVZoom")), 2.0);
    EXPECT_FALSE(s.integer(QStringLiteral("waveVZoom"))); // a whole number stays a number
    EXPECT_EQ(s.boolean(QStringLiteral("inspHidden")), true);
    EXPECT_EQ(s.text(QStringLiteral("lang")), QStringLiteral("es"));
    EXPECT_EQ(s.text(QStringLiteral("shortcuts.v1")), QStringLiteral("{\"a\":\"ț\"}"));
}

TEST_F(SettingsTest, WrongTypeOrAbsentGivesTheFallback) {
    Settings s(file);
    s.setText(QStringLiteral("cacheMaxMB"), QStringLiteral("4096"));
    s.setInteger(QStringLiteral("lang"), 1);
    EXPECT_EQ(s.integer(QStringLiteral("cacheMaxMB"), 2048), 2048);
    EXPECT_EQ(s.text(QStringLiteral("lang"), QStringLiteral("ro")), QStringLiteral("ro"));
    EXPECT_EQ(s.number(QStringLiteral("lang"), 0.0), 1.0); // an integer reads as a number
    EXPECT_FALSE(s.boolean(QStringLiteral("missing")));
    EXPECT_EQ(s.boolean(QStringLiteral("missing"), true), true);
    EXPECT_FALSE(s.contains(QStringLiteral("missing"))); // reading never writes
}

TEST_F(SettingsTest, ChangeSignalFiresOnRealChangesOnly) {
    Settings s(file);
    QSignalSpy spy(&s, &Settings::changed);
    s.setText(QStringLiteral("appearance"), QStringLiteral("dark"));
    s.setText(QStringLiteral("appearance"), QStringLiteral("dark"));
    s.setInteger(QStringLiteral("rowH"), 80);
    s.remove(QStringLiteral("rowH"));
    s.remove(QStringLiteral("rowH"));
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy[0][0].toString(), QStringLiteral("appearance"));
    EXPECT_EQ(spy[1][0].toString(), QStringLiteral("rowH"));
    EXPECT_EQ(spy[2][0].toString(), QStringLiteral("rowH"));
    EXPECT_FALSE(s.integer(QStringLiteral("rowH")));
}

TEST_F(SettingsTest, UnreadableFileGivesDefaults) {
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not json {");
    }
    Settings s(file);
    EXPECT_EQ(s.text(QStringLiteral("lang"), QStringLiteral("ro")), QStringLiteral("ro"));
}

TEST(SettingsStandard, LivesUnderXdgConfigHome) {
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
    Settings& s = Settings::standard();
    EXPECT_EQ(s.filePath(), dir.filePath(QStringLiteral("ZUVO/ZUVO.json")));
    s.setText(QStringLiteral("direction"), QStringLiteral("cabina"));
    EXPECT_TRUE(QFile::exists(s.filePath()));
    EXPECT_EQ(&Settings::standard(), &s);
}

} // namespace
