#include "shell/core/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include "shell/core/atomic_file.h"
#include "shell/core/file_ops.h"
#include "shell/core/log.h"

#include <nlohmann/json.hpp>

using zuvo::app::Log;
using zuvo::app::Settings;

namespace {

QByteArray logText() {
    QFile log(Log::url());
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

// Holds the flock of a file, as a live writer of another process would.
class LockHolder {
public:
    explicit LockHolder(const QString& path) {
        if (path.isEmpty()) return;
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
    }
    ~LockHolder() {
        if (fd_ >= 0) ::close(fd_);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

private:
    int fd_ = -1;
};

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

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Runs the event loop for `ms`, as the application's does.
void turnEventLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Lists `levels` deep within one another, `inner` in the deepest.
QByteArray nested(int levels, const QByteArray& inner = {}) {
    return QByteArray(levels, '[') + inner + QByteArray(levels, ']');
}

// A value that cannot be read (a text saved in Latin-1, a number beyond a
// double, a whole number beyond 64 bits, lists nested 200 000 deep, which
// a store that went through them level by level would not survive) costs
// only itself: the other values
// are read, the log says which one was skipped and why, and the first change
// keeps the file aside whole before replacing it with every value it could
// read and the change. A file that is no JSON object at all gives the
// defaults, and is kept aside too.
TEST_F(SettingsTest, AValueThatCannotBeReadCostsOnlyItself) {
    const QByteArray good = R"("appearance": "dark", "cacheMaxMB": 10240, "exportStems": true)";
    const struct {
        const char* name;
        QByteArray text;
        const char* said;
        bool othersRead = true;
    } cases[] = {
        {"Latin-1 text", "{" + good + ", \"lastFolder\": \"/m/caf\xe9\", \"listenDb\": -6.5}",
         "lastFolder (text care nu este UTF-8)"},
        {"huge number", "{\"waveVZoom\": 1e400, " + good + ", \"listenDb\": -6.5}",
         "waveVZoom (număr în afara domeniului)"},
        {"huge whole number", "{" + good + ", \"rowH\": 18446744073709551615, \"listenDb\": -6.5}",
         "rowH (număr în afara domeniului)"},
        {"lists nested 200 000 deep", "{\"deep\": " + nested(200000, "\"]\"") + ", " + good + ", \"listenDb\": -6.5}",
         "deep (imbricare mai adâncă de 64 de niveluri)"},
        {"not an object", "not json {" + good, "textul nu mai este un obiect JSON de la octetul 0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dir.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dir.path()));
        writeBytes(file, c.text);
        const QByteArray logBefore = logText();
        {
            Settings s(file);
            EXPECT_EQ(s.text(QStringLiteral("appearance")),
                      c.othersRead ? std::optional(QStringLiteral("dark")) : std::nullopt);
            EXPECT_EQ(s.integer(QStringLiteral("cacheMaxMB")),
                      c.othersRead ? std::optional<qint64>(10240) : std::nullopt);
            EXPECT_EQ(s.number(QStringLiteral("listenDb")), c.othersRead ? std::optional(-6.5) : std::nullopt);
            EXPECT_FALSE(s.contains(QStringLiteral("lastFolder")));
            const QString said = QString::fromUtf8(logText().mid(logBefore.size()));
            EXPECT_EQ(said.count(file), 1) << said.toStdString();
            EXPECT_TRUE(said.contains(QString::fromUtf8(c.said))) << said.toStdString();
            s.setInteger(QStringLiteral("gridStep"), 4);
            s.setInteger(QStringLiteral("gridStep"), 5);
        }
        const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("ZUVO-unreadable-*.json")});
        ASSERT_EQ(aside.size(), 1) << "kept once, before the first change";
        EXPECT_EQ(bytesOf(dir.filePath(aside[0])), c.text);
        Settings again(file);
        EXPECT_EQ(again.integer(QStringLiteral("gridStep")), 5);
        EXPECT_EQ(again.boolean(QStringLiteral("exportStems")), c.othersRead ? std::optional(true) : std::nullopt);
        EXPECT_EQ(again.number(QStringLiteral("listenDb")), c.othersRead ? std::optional(-6.5) : std::nullopt);
    }
}

// The longest of the lines the log gained since it held `before`.
qsizetype longestLineSince(const QByteArray& before) {
    qsizetype longest = 0;
    for (const QByteArray& line : logText().mid(before.size()).split('\n')) longest = std::max(longest, line.size());
    return longest;
}

// Values that cannot be read, a flood of them (20 000 entries nested 66
// deep, near 3 MB) or a few under names of 20 000 characters: the log names
// the first twenty by the start and end of their names and the count, at
// the reading and when the file is kept aside, instead of a line of
// megabytes at every start.
TEST_F(SettingsTest, ValuesThatCannotBeReadAreNamedInShortLines) {
    const struct {
        const char* name;
        int entries;
        int nameChars;
        qsizetype longestLine;
    } cases[] = {{"20 000 entries", 20000, 0, 4096}, {"20 names of 20 000 characters", 20, 20000, 8192}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        const QByteArray padding(c.nameChars, 'x');
        const auto key = [&](int i) { return "deep" + QByteArray::number(i).rightJustified(5, '0') + padding + "!"; };
        QByteArray text = "{\"lang\": \"en\"";
        for (int i = c.entries - 1; i >= 0; --i) text += ", \"" + key(i) + "\": " + nested(66, "1");
        writeBytes(file, text + "}");
        const QByteArray logBefore = logText();
        {
            Settings s(file);
            EXPECT_EQ(s.text(QStringLiteral("lang")), QStringLiteral("en"));
            s.setInteger(QStringLiteral("gridStep"), 4);
        }
        EXPECT_LT(longestLineSince(logBefore), c.longestLine);
        const QStringList lines = QString::fromUtf8(logText().mid(logBefore.size())).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2) << "read, kept aside";
        for (const QString& line : lines) {
            const std::string shown = line.left(300).toStdString();
            EXPECT_EQ(line.count(QStringLiteral("deep")), 20) << shown;
            EXPECT_TRUE(line.contains(QStringLiteral("deep00019"))) << shown;
            EXPECT_FALSE(line.contains(QStringLiteral("deep00020"))) << shown;
            EXPECT_EQ(line.count(QStringLiteral("! (imbricare")), 20) << "each name's end and why" << shown;
            EXPECT_EQ(line.contains(QStringLiteral("(%1 în total)").arg(c.entries)), c.entries > 20) << shown;
        }
        EXPECT_EQ(Settings(file).integer(QStringLiteral("gridStep")), 4);
    }
}

// Two stores on one file, as two processes: each change is laid over what
// the file holds, so neither loses the other's keys; a file reached through
// a link is written where the link points, and the link stays.
TEST_F(SettingsTest, AChangeKeepsWhatAnotherStoreWrote) {
    const QString real = dir.filePath(QStringLiteral("dotfiles/ZUVO.json"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(real).absolutePath()));
    writeBytes(real, R"({"lang": "en"})");
    ASSERT_TRUE(QFile::link(real, file));
    Settings a(file);
    Settings b(file);
    a.setText(QStringLiteral("appearance"), QStringLiteral("dark"));
    b.setInteger(QStringLiteral("rowH"), 80);
    a.remove(QStringLiteral("lang"));
    EXPECT_TRUE(QFileInfo(file).isSymLink());
    Settings read(file);
    EXPECT_EQ(read.text(QStringLiteral("appearance")), QStringLiteral("dark"));
    EXPECT_EQ(read.integer(QStringLiteral("rowH")), 80);
    EXPECT_FALSE(read.contains(QStringLiteral("lang")));
    EXPECT_EQ(b.text(QStringLiteral("appearance")), QStringLiteral("dark")) << "read again at its write";
}

// Another writer holds the lock past a change's wait: it read the file
// before the change and replaces it after. The change is not written under
// it, where the other's rename would take it away, but kept until it can be:
// as soon as the lock is free, while the store goes on with no other change
// (a crash later loses nothing), or at the next change, or when the store
// ends. A change that can still not be written when the store ends is logged
// as lost, naming its key.
TEST_F(SettingsTest, AChangeMadeWhileAnotherWriterHoldsTheLockIsNotLost) {
    const QString lock = file + QStringLiteral(".lock");
    const auto otherWriterAdds = [&](const char* entry) {
        // It read the file before the change and writes it back with its own
        // entry after, under its lock.
        const QByteArray before = bytesOf(file);
        return [this, before, entry] {
            const QString temp = file + QStringLiteral(".other");
            writeBytes(temp, before.left(before.lastIndexOf('}')) + ", " + entry + "}");
            ASSERT_TRUE(::rename(QFile::encodeName(temp).constData(), QFile::encodeName(file).constData()) == 0);
        };
    };
    for (const QByteArray when : {"as soon as the lock is free", "at the next change", "when the store ends"}) {
        SCOPED_TRACE(when.constData());
        writeBytes(file, R"({"lang": "en"})");
        {
            Settings s(file);
            {
                const LockHolder holder(lock);
                const auto write = otherWriterAdds(R"("rowH": 80)");
                s.setText(QStringLiteral("appearance"), QStringLiteral("dark"));
                write();
                turnEventLoop(300); // tried again while held
            }
            if (when == "as soon as the lock is free") {
                const auto written = [&] { return bytesOf(file).contains("appearance"); };
                for (int i = 0; i < 200 && !written(); ++i) turnEventLoop(10);
                EXPECT_TRUE(written()) << bytesOf(file).constData();
            }
            if (when == "at the next change") s.setInteger(QStringLiteral("gridStep"), 4);
        }
        Settings read(file);
        EXPECT_EQ(read.text(QStringLiteral("appearance")), QStringLiteral("dark"));
        EXPECT_EQ(read.integer(QStringLiteral("rowH")), 80) << "the other writer's entry stays";
        EXPECT_EQ(read.text(QStringLiteral("lang")), QStringLiteral("en"));
    }

    writeBytes(file, R"({"lang": "en"})");
    const QByteArray logBefore = logText();
    {
        const LockHolder holder(lock);
        Settings s(file);
        s.setText(QStringLiteral("appearance"), QStringLiteral("dark"));
        s.setInteger(QStringLiteral("rowH"), 80);
    }
    const QString said = QString::fromUtf8(logText().mid(logBefore.size()));
    EXPECT_EQ(said.count(QStringLiteral("alt proces ține zăvorul")), 1) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("modificări pierdute: appearance, rowH"))) << said.toStdString();
    EXPECT_EQ(bytesOf(file), R"({"lang": "en"})");
}

// Values of kinds the store does not keep (lists, objects, null, lists 64
// deep), written by a later version or by hand, stay in the file when the
// store writes it, whether the rest of the file was read whole or value by
// value; a value the store sets takes the place of what was under its key.
TEST_F(SettingsTest, ValuesOfKindsTheStoreDoesNotKeepStayInTheFile) {
    const QByteArray deepest = nested(64, "\"]\"");
    const QByteArray others =
        R"("recent": ["/m/a.zuvo", "/m/b.zuvo"], "window": {"x": 10, "y": [1, 2]}, "none": null, "rowH": [1], )"
        R"("tree": )" +
        deepest;
    const struct {
        const char* name;
        QByteArray text;
    } cases[] = {
        {"read whole", "{\"lang\": \"en\", " + others + "}"},
        {"read value by value", "{\"lang\": \"en\", \"lastFolder\": \"/m/caf\xe9\", " + others + "}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(file, c.text);
        {
            Settings s(file);
            s.setText(QStringLiteral("appearance"), QStringLiteral("dark"));
            s.setInteger(QStringLiteral("rowH"), 80);
        }
        const auto doc = nlohmann::json::parse(bytesOf(file).toStdString());
        EXPECT_EQ(doc["recent"], nlohmann::json::parse(R"(["/m/a.zuvo", "/m/b.zuvo"])"));
        EXPECT_EQ(doc["window"], nlohmann::json::parse(R"({"x": 10, "y": [1, 2]})"));
        EXPECT_TRUE(doc.contains("none") && doc["none"].is_null());
        EXPECT_EQ(doc["tree"], nlohmann::json::parse(deepest.toStdString()));
        EXPECT_EQ(doc["rowH"], 80);
        EXPECT_EQ(doc["lang"], "en");
        EXPECT_EQ(doc["appearance"], "dark");
    }
}

// File operations that cannot replace the settings file while `fails`: its
// rename is refused, or its temporary finds no room (as on a disk with room
// for a small copy and not for the whole file).
class Unreplaceable final : public zuvo::app::FileOps {
public:
    QString step; // "replace" or "writeNew"
    bool fails = true;

    zuvo::app::FileStatus writeNew(const QString& path, const QByteArray& bytes,
                                   zuvo::app::Flush flush = zuvo::app::Flush::disk) override {
        if (fails && step == "writeNew" && zuvo::app::hiddenTempTarget(QFileInfo(path).fileName()))
            return zuvo::app::FileError{"scriere " + path + ": " + std::strerror(ENOSPC), ENOSPC};
        return FileOps::writeNew(path, bytes, flush);
    }
    zuvo::app::FileStatus replace(const QString& from, const QString& to) override {
        if (fails && step == "replace")
            return zuvo::app::FileError{"înlocuire " + to + ": " + std::strerror(EPERM), EPERM};
        return FileOps::replace(from, to);
    }
};

// While the file cannot be replaced, every change fails the same way: a file
// with a value that cannot be read is kept aside once, not once a change,
// and the failure is logged once. The changes are written once the file can
// be replaced again.
TEST_F(SettingsTest, AFileThatCannotBeReplacedIsKeptAsideOnceAndItsFailureLoggedOnce) {
    const QByteArray text = "{\"lang\": \"en\", \"lastFolder\": \"/m/caf\xe9\"}";
    for (const char* step : {"replace", "writeNew"}) {
        SCOPED_TRACE(step);
        QDir(dir.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dir.path()));
        writeBytes(file, text);
        Unreplaceable ops;
        ops.step = QString::fromLatin1(step);
        const QByteArray logBefore = logText();
        const auto copies = [&] { return QDir(dir.path()).entryList({QStringLiteral("ZUVO-unreadable-*.json")}); };
        {
            Settings s(file, ops);
            for (int i = 1; i <= 9; ++i) s.setInteger(QStringLiteral("gridStep"), i);
            EXPECT_EQ(copies().size(), 1) << copies().join(", ").toStdString();
            const QString said = QString::fromUtf8(logText().mid(logBefore.size()));
            EXPECT_EQ(said.count(QStringLiteral("modificarea nu a fost scrisă")), 1) << said.toStdString();
            EXPECT_EQ(said.count(QStringLiteral("a fost păstrat ca")), 1) << said.toStdString();
            EXPECT_EQ(bytesOf(file), text);
            ops.fails = false;
            s.setText(QStringLiteral("appearance"), QStringLiteral("dark"));
        }
        ASSERT_EQ(copies().size(), 1);
        EXPECT_EQ(bytesOf(dir.filePath(copies()[0])), text);
        Settings again(file);
        EXPECT_EQ(again.integer(QStringLiteral("gridStep")), 9);
        EXPECT_EQ(again.text(QStringLiteral("appearance")), QStringLiteral("dark"));
        EXPECT_EQ(again.text(QStringLiteral("lang")), QStringLiteral("en"));
    }
}

// A writer killed in the middle of a change left its lock behind: an empty
// lock file and a chain of removal locks (as an older store left them), or
// a live process holds the lock and does not let go. A change still ends at
// once: written when the lock was left behind, kept for later while it is
// held. Each case runs in a child process with a deadline, so that a change
// that waits fails the test instead of holding it up.
TEST_F(SettingsTest, ALockLeftBehindOrHeldNeverHoldsAChange) {
    const QString lock = file + QStringLiteral(".lock");
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held" : "left behind");
        QFile::remove(file);
        for (const QString& name : {lock, lock + ".rmlock", lock + ".rmlock.rmlock"}) writeBytes(name, {});
        const LockHolder holder(held ? lock : QString());
        const auto child = [this] {
            ::alarm(5);
            Settings s(file);
            s.setText(QStringLiteral("appearance"), QStringLiteral("dark"));
            s.setInteger(QStringLiteral("rowH"), 80);
            const bool written = Settings(file).integer(QStringLiteral("rowH")) == 80;
            std::fprintf(stderr, "written %d\n", int(written));
            std::_Exit(0);
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), held ? "written 0" : "written 1");
    }
}

// What killed writers left beside the file goes at the owner's start: lock
// files no live process holds, their removal-lock chain and unfinished
// temporary files. The editor's own files beside them (like names, a link,
// a folder, other JSON) and a lock a live process holds stay as they are.
TEST_F(SettingsTest, TheStartClearsOnlyWhatKilledWritersLeft) {
    const QString lock = file + QStringLiteral(".lock");
    const QString temp = dir.filePath(QStringLiteral(".ZUVO.json.zuvo-tmp-0a1b2c"));
    const QStringList leftovers{lock, lock + ".rmlock", lock + ".rmlock.rmlock", temp};
    const QString target = dir.filePath(QStringLiteral("notes.txt"));
    const QStringList editors{dir.filePath(QStringLiteral("ZUVO.json.lock.bak")),
                              dir.filePath(QStringLiteral(".ZUVO.json.zuvo-tmp-notes")),
                              dir.filePath(QStringLiteral("other.json")), target};
    const QString link = lock + ".rmlock.rmlock.rmlock";
    const QString folder = link + ".rmlock";
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "a live writer" : "no live writer");
        writeBytes(file, R"({"lang": "en"})");
        writeBytes(lock, "4242\nZUVO\nhost\n");
        for (const QString& name : leftovers.mid(1)) writeBytes(name, {});
        for (const QString& name : editors) writeBytes(name, name.toUtf8());
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(target, link));
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/inside")));
        const LockHolder holder(held ? lock : QString());

        Settings(file).sweepLeftovers();
        for (const QString& name : leftovers)
            EXPECT_EQ(QFile::exists(name), held && (name == lock || name == temp)) << name.toStdString();
        for (const QString& name : editors) EXPECT_EQ(bytesOf(name), name.toUtf8()) << name.toStdString();
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/inside")));
        EXPECT_EQ(bytesOf(file), R"({"lang": "en"})");
    }
}

// A flood of leftovers (a writer killed 2 000 times over): the start clears
// them all and names the first twenty and the count in one short line.
TEST_F(SettingsTest, AFloodOfLeftoversIsNamedInOneShortLine) {
    constexpr int kTemps = 2000;
    writeBytes(file, R"({"lang": "en"})");
    writeBytes(file + QStringLiteral(".lock"), {});
    for (int i = 0; i < kTemps; ++i)
        writeBytes(dir.filePath(QStringLiteral(".ZUVO.json.zuvo-tmp-%1").arg(i, 6, 16, QLatin1Char('0'))), {});
    const QByteArray logBefore = logText();
    Settings(file).sweepLeftovers();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("ZUVO.json")});
    EXPECT_LT(longestLineSince(logBefore), 8192);
    const QStringList lines = QString::fromUtf8(logText().mid(logBefore.size())).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].count(QStringLiteral(".zuvo-tmp-")), 20) << lines[0].left(300).toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("(%1 în total)").arg(kTemps + 1))) << lines[0].left(300).toStdString();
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
    std::string skipped;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& p : {file, target}) {
            QFile::remove(p);
            QDir(p).removeRecursively();
        }
        if (c.needsRoot && ::geteuid() != 0) {
            skipped += std::string(skipped.empty() ? "" : ", ") + c.name;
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
    if (!skipped.empty()) GTEST_SKIP() << skipped << ": only root makes device nodes";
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
