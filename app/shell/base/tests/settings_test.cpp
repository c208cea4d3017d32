#include "shell/base/settings.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "shell/base/log.h"

using zuvo::app::Log;
using zuvo::app::Settings;

namespace {

QByteArray logText() {
    QFile log(Log::url());
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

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

// Something other than a settings file where the file goes: a pipe that no
// one writes, an endless device, links to them, a folder, a file far too
// large. The store starts with the defaults, keeps its changes in memory
// and writes nothing there, nor through a link. Each case runs in a child
// process with a deadline and a memory limit, so that a store that waits or
// reads without end fails the test instead of holding it up. Links point
// only at what the test made in its own folder: a store that wrongly wrote
// through one can harm nothing else.
TEST_F(SettingsTest, SomethingElseInThePlaceOfTheFileGivesDefaultsInMemory) {
    const QString target = dir.filePath(QStringLiteral("target"));
    const auto pipe = [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; };
    // A node like /dev/zero; only root may make one.
    const auto zero = [](const QString& p) {
        return ::mknod(QFile::encodeName(p).constData(), S_IFCHR | 0600, makedev(1, 5)) == 0;
    };
    const struct {
        const char* name;
        std::function<bool()> make;
        bool needsRoot = false;
    } cases[] = {
        {"pipe", [&] { return pipe(file); }},
        {"link to a pipe", [&] { return pipe(target) && QFile::link(target, file); }},
        {"device", [&] { return zero(file); }, true},
        {"link to a device", [&] { return zero(target) && QFile::link(target, file); }, true},
        {"folder", [&] { return QDir().mkpath(file + QStringLiteral("/x")); }},
        {"64 MB file",
         [&] {
             QFile f(file);
             return f.open(QIODevice::WriteOnly) && f.write("{\"lang\": \"en\"") > 0 && f.resize(64 << 20);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& p : {file, target}) {
            QFile::remove(p);
            QDir(p).removeRecursively();
        }
        if (c.needsRoot && ::geteuid() != 0) {
            std::printf("%s: skipped, only root makes device nodes\n", c.name);
            continue;
        }
        ASSERT_TRUE(c.make());
        struct stat before {
        }, targetBefore{};
        ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &before), 0);
        ::lstat(QFile::encodeName(target).constData(), &targetBefore);
        const QByteArray logBefore = logText();

        const auto child = [this] {
            ::alarm(10);
            const struct rlimit memory { std::uint64_t(1) << 31, std::uint64_t(1) << 31 };
            ::setrlimit(RLIMIT_DATA, &memory);
            Settings s(file);
            const bool defaults = s.text(QStringLiteral("lang"), QStringLiteral("ro")) == QStringLiteral("ro");
            s.setText(QStringLiteral("lang"), QStringLiteral("es"));
            s.setInteger(QStringLiteral("rowH"), 80);
            s.remove(QStringLiteral("rowH"));
            const bool kept =
                s.text(QStringLiteral("lang")) == QStringLiteral("es") && !s.contains(QStringLiteral("rowH"));
            std::fprintf(stderr, "defaults %d kept %d\n", int(defaults), int(kept));
            std::_Exit(defaults && kept ? 0 : 1);
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "defaults 1 kept 1");

        // Nothing replaces what is there, nor what a link points at.
        struct stat after {
        }, targetAfter{};
        ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &after), 0);
        ::lstat(QFile::encodeName(target).constData(), &targetAfter);
        for (const auto& [was, is] : {std::pair{before, after}, std::pair{targetBefore, targetAfter}}) {
            EXPECT_EQ(is.st_mode, was.st_mode);
            EXPECT_EQ(is.st_ino, was.st_ino);
            EXPECT_EQ(is.st_size, was.st_size);
        }
        const QString added = QString::fromUtf8(logText().mid(logBefore.size()));
        EXPECT_EQ(added.count(file), 1) << added.toStdString();
        EXPECT_TRUE(added.contains(QStringLiteral("rămân în memorie"))) << added.toStdString();
    }
}

// A file replaced by a pipe while the store runs is neither read nor written
// again; what the store held stays.
TEST_F(SettingsTest, AFileReplacedByAPipeIsLeftAlone) {
    Settings s(file);
    s.setText(QStringLiteral("lang"), QStringLiteral("es"));
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    const auto child = [&s] {
        ::alarm(10);
        s.setInteger(QStringLiteral("rowH"), 80);
        s.setNumber(QStringLiteral("listenDb"), -6.5);
        const bool kept = s.text(QStringLiteral("lang")) == QStringLiteral("es") &&
                          s.integer(QStringLiteral("rowH")) == 80 && s.number(QStringLiteral("listenDb")) == -6.5;
        std::fprintf(stderr, "kept %d\n", int(kept));
        std::_Exit(kept ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "kept 1");
    struct stat after {};
    ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &after), 0);
    EXPECT_TRUE(S_ISFIFO(after.st_mode));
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
