/*
 * Exercises the Log functions from outside, mostly by writing messages and then reading the file
 * back as text. The file tests point ZUVO_LOG_FILE at a fresh temporary path, call Log::write, and
 * check the result through readLines and parse; the name, message and default-path tests look only
 * at returned strings. The process environment is shared state, so tests that change it put the
 * earlier values back. One test starts this same executable again to obtain lines from separate
 * processes.
 */
#include "shell/core/log.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <thread>
#include <vector>

using zuvo::app::Log;

namespace {

struct ParsedLine {
    QString time, level, category, session, message;
};

// A line as the format prescribes: time, level, [category], s=session, message.
std::optional<ParsedLine> parse(const QString& line) {
    // The category may not contain a closing bracket, while the message comes last and takes the
    // rest of the line, so spaces and brackets in it need no quoting. An empty message still
    // matches, provided the space after the session is there.
    static const QRegularExpression re(QStringLiteral(
        R"(^(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z) (INFO|WARN|ERROR) \[([^\]]*)\] s=([0-9a-f]{8}) (.*)$)"));
    const auto m = re.match(line);
    if (!m.hasMatch()) return std::nullopt;
    return ParsedLine{m.captured(1), m.captured(2), m.captured(3), m.captured(4), m.captured(5)};
}

// A file that cannot be opened gives an empty list, so callers check the line count before they
// index into it.
QStringList readLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QString all = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(all.isEmpty() || all.endsWith(QLatin1Char('\n')));
    QStringList lines = all.split(QLatin1Char('\n'));
    // Each line ends in a newline, so "a\nb\n" splits into "a", "b" and an empty string, which is
    // dropped here. An unterminated last line would be dropped too, which is why the expectation
    // above demands the final newline.
    lines.removeLast();
    return lines;
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Neither nested nor Logs exists yet, so a test that writes straight away also makes Log
        // create the folders.
        path = dir.filePath(QStringLiteral("nested/Logs/ZUVO.log"));
        qputenv("ZUVO_LOG_FILE", QFile::encodeName(path));
    }
    // On Unix a variable that was unset comes back as empty; LogDefaults checks that url() gives
    // the same path for both.
    void TearDown() override { qputenv("ZUVO_LOG_FILE", before); }

    // Read while the fixture is constructed, before SetUp overwrites the variable.
    const QByteArray before = qgetenv("ZUVO_LOG_FILE");
    QTemporaryDir dir;
    QString path;
};

TEST_F(LogTest, FirstLineCreatesFolderAndFollowsTheFormat) {
    EXPECT_EQ(Log::url(), path);
    Log::write(QStringLiteral("render"), QStringLiteral("început șablon «ă»"));
    const QStringList lines = readLines(path);
    ASSERT_EQ(lines.size(), 1);
    const auto parsed = parse(lines[0]);
    ASSERT_TRUE(parsed) << lines[0].toStdString();
    EXPECT_EQ(parsed->level, QStringLiteral("INFO"));
    EXPECT_EQ(parsed->category, QStringLiteral("render"));
    EXPECT_EQ(parsed->session, Log::session());
    EXPECT_EQ(parsed->message, QStringLiteral("început șablon «ă»"));
}

TEST_F(LogTest, LevelComesFromTheMessagePrefix) {
    struct Case {
        const char* message;
        const char* level;
    };
    // The word counts only at the very start and in capitals: "gata EROARE" and "eroare mică" both
    // stay INFO. With both words present the leading one decides, and an empty message is still
    // written as an INFO line.
    const Case cases[] = {
        {"EROARE: nu pot citi", "ERROR"},   {"eroare mică", "INFO"}, {"AVERTISMENT: lipsă", "WARN"},
        {"EROARE și AVERTISMENT", "ERROR"}, {"gata EROARE", "INFO"}, {"", "INFO"},
    };
    for (const Case& c : cases) Log::write(QStringLiteral("t"), QString::fromUtf8(c.message));
    const QStringList lines = readLines(path);
    ASSERT_EQ(lines.size(), int(std::size(cases)));
    // A single thread wrote the cases in order, so line i belongs to case i; the size assertion
    // above keeps the index in range.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto parsed = parse(lines[int(i)]);
        ASSERT_TRUE(parsed) << lines[int(i)].toStdString();
        EXPECT_EQ(parsed->level, QString::fromUtf8(cases[i].level)) << cases[i].message;
        EXPECT_EQ(parsed->message, QString::fromUtf8(cases[i].message));
    }
}

TEST_F(LogTest, ControlCharactersCannotForgeALine) {
    // The text after the newline has the shape of an ERROR line and would stand as a second entry
    // if written raw. The literal is split before "c" because a hex escape takes every hex digit
    // that follows: "\x01c" would be the single character U+001C.
    const QString forged = QStringLiteral("import a.wav\n2026-01-01T00:00:00.000Z ERROR [x] s=00000000 fals\r\tb\x01"
                                          "c");
    Log::write(QStringLiteral("import"), forged);
    const QStringList lines = readLines(path);
    ASSERT_EQ(lines.size(), 1);
    const auto parsed = parse(lines[0]);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->level, QStringLiteral("INFO"));
    EXPECT_EQ(parsed->message, QStringLiteral("import a.wav\\n2026-01-01T00:00:00.000Z ERROR [x] s=00000000 "
                                              "fals\\r\\tb\\u{0001}c"));
    // U+2028 is the Unicode line separator, not a control character, yet it must be escaped as
    // well.
    EXPECT_EQ(Log::escaped(QString(QChar(0x2028))), QStringLiteral("\\u{2028}"));
}

TEST_F(LogTest, RotatesOnlyPastTheLimitAndKeepsOnePredecessor) {
    // fill opens the files directly, and QFile does not create missing folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    auto fill = [](const QString& file, qint64 bytes) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_TRUE(f.resize(bytes));
    };
    const QString older = path + QStringLiteral(".1");

    fill(path, Log::kRotateBytes); // exactly at the limit: no rotation
    Log::write(QStringLiteral("t"), QStringLiteral("a"));
    EXPECT_FALSE(QFile::exists(older));
    // The size is compared before the new line is added, so the file may end up larger than the
    // limit.
    EXPECT_GT(QFileInfo(path).size(), Log::kRotateBytes);

    // The ten-byte predecessor is there to be replaced: afterwards the ".1" file must have the
    // size of the full log, not 10.
    fill(older, 10);
    fill(path, Log::kRotateBytes + 1);
    Log::write(QStringLiteral("t"), QStringLiteral("first of the new file"));
    EXPECT_EQ(QFileInfo(older).size(), Log::kRotateBytes + 1);
    const QStringList lines = readLines(path);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(parse(lines[0])->message, QStringLiteral("first of the new file"));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".2")));
}

TEST_F(LogTest, ConcurrentWritersNeverInterleave) {
    constexpr int kThreads = 8;
    constexpr int kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            // Category and body both carry the thread number: thread 3 writes category "w3" and
            // two hundred times "d". A line mixed from two threads would fail to parse or show a
            // body that does not fit its category.
            const QString body = QString(200, QChar(u'a' + t));
            for (int i = 0; i < kLines; ++i)
                Log::write(QStringLiteral("w%1").arg(t), QStringLiteral("%1 %2").arg(i).arg(body));
        });
    }
    for (auto& th : threads) th.join();

    const QStringList lines = readLines(path);
    ASSERT_EQ(lines.size(), kThreads * kLines);
    // Holds the next line number expected from each thread. Threads may alternate in any order,
    // but within one thread the numbers must run 0, 1, 2 without a gap.
    std::vector<int> next(kThreads, 0);
    for (const QString& line : lines) {
        const auto parsed = parse(line);
        ASSERT_TRUE(parsed) << line.toStdString();
        const int t = parsed->category.mid(1).toInt();
        const QStringList fields = parsed->message.split(QLatin1Char(' '));
        ASSERT_EQ(fields.size(), 2);
        EXPECT_EQ(fields[0].toInt(), next[t]++); // each thread's lines in order, none lost
        EXPECT_EQ(fields[1], QString(200, QChar(u'a' + t)));
    }
}

TEST_F(LogTest, UnwritableLocationIsIgnored) {
    // Linux does not let folders be created under /proc, even by root, so the write cannot
    // succeed. The test passes if the call simply returns.
    qputenv("ZUVO_LOG_FILE", "/proc/zuvo-no-such/Logs/ZUVO.log");
    Log::write(QStringLiteral("t"), QStringLiteral("lost"));
    EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/zuvo-no-such/Logs/ZUVO.log")));
}

TEST_F(LogTest, EachProcessHasItsOwnSession) {
    for (int run = 0; run < 2; ++run) {
        QProcess child;
        // This copy includes the ZUVO_LOG_FILE set by SetUp, so both children append to this
        // test's file.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZUVO_LOG_TEST_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=LogChild.WritesOneLine")});
        ASSERT_TRUE(child.waitForFinished(10000));
        // A skipped test also exits with 0, so it is the count of two lines below that shows the
        // children really wrote.
        ASSERT_EQ(child.exitCode(), 0);
    }
    const QStringList lines = readLines(path);
    ASSERT_EQ(lines.size(), 2);
    const auto first = parse(lines[0]), second = parse(lines[1]);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->session, second->session);
    EXPECT_NE(first->session, Log::session());
}

// Run by EachProcessHasItsOwnSession in a process of its own.
TEST(LogChild, WritesOneLine) {
    // Without the variable this test would write to whatever log the environment names, since no
    // fixture redirects it.
    if (qEnvironmentVariableIsEmpty("ZUVO_LOG_TEST_CHILD")) GTEST_SKIP();
    Log::write(QStringLiteral("child"), QStringLiteral("o linie"));
}

TEST(LogDefaults, PathFollowsXdgStateWhenUnset) {
    const QByteArray logBefore = qgetenv("ZUVO_LOG_FILE");
    const QByteArray stateBefore = qgetenv("XDG_STATE_HOME");
    qunsetenv("ZUVO_LOG_FILE");
    qputenv("XDG_STATE_HOME", "/tmp/zuvo-state");
    EXPECT_EQ(Log::url(), QStringLiteral("/tmp/zuvo-state/ZUVO/Logs/ZUVO.log"));
    // An empty variable counts as unset. The path follows each change made here, so url() must
    // read the environment anew on every call.
    qputenv("ZUVO_LOG_FILE", "");
    EXPECT_EQ(Log::url(), QStringLiteral("/tmp/zuvo-state/ZUVO/Logs/ZUVO.log"));
    qunsetenv("XDG_STATE_HOME");
    EXPECT_EQ(Log::url(), QDir::homePath() + QStringLiteral("/.local/state/ZUVO/Logs/ZUVO.log"));
    qputenv("ZUVO_LOG_FILE", logBefore);
    qputenv("XDG_STATE_HOME", stateBefore);
}

// A name from a file runs whole up to kNameChars characters; a longer one
// keeps its start and end around a mark with its length, never splitting a
// character, so that a line naming it stays short.
TEST(LogNames, ALongNameKeepsItsStartAndEndAroundAMark) {
    // One character but two UTF-16 units, so 300 of them make a QString of size 600 while the mark
    // must report 300.
    const QString smile = QStringLiteral("\U0001F600");
    const struct {
        const char* name;
        QString text;
        bool cut;
        qsizetype length; // in characters
    } cases[] = {
        {"short", QStringLiteral("ZUVO.json.lock"), false, 14},
        {"at the bound", QString(Log::kNameChars, QLatin1Char('a')), false, Log::kNameChars},
        {"one past it", QString(Log::kNameChars + 1, QLatin1Char('a')), true, Log::kNameChars + 1},
        {"190 000 characters", QStringLiteral("start") + QString(190000, QLatin1Char('x')) + QStringLiteral("end"),
         true, 190008},
        {"characters of two units", smile.repeated(300), true, 300},
        {"a pair across the cut", QStringLiteral("a") + smile.repeated(150), true, 151},
    };
    // In the last case the leading "a" moves every pair to an odd offset, so a cut that falls
    // between pairs in the case before it can land inside one here. A pair cut in half would fail
    // the UTF-16 check.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString shown = Log::shortName(c.text);
        EXPECT_TRUE(QStringView(shown).isValidUtf16());
        if (!c.cut) {
            EXPECT_EQ(shown, c.text);
            continue;
        }
        const QString mark = QStringLiteral("[… tăiat, lungime %1 …]").arg(c.length);
        const qsizetype at = shown.indexOf(mark);
        ASSERT_GE(at, 0) << shown.toStdString();
        EXPECT_LE(shown.size() - mark.size(), Log::kNameChars);
        // The kept text may be up to two units short of the bound, one on each side of the mark,
        // where keeping the unit would split a pair.
        EXPECT_GE(shown.size() - mark.size(), Log::kNameChars - 2);
        EXPECT_TRUE(c.text.startsWith(shown.left(at)));
        EXPECT_TRUE(c.text.endsWith(shown.mid(at + mark.size())));
    }
}

// A flood's line names the first twenty, each shortened, and the count.
TEST(LogNames, AFloodIsNamedByItsFirstTwentyShortened) {
    QStringList items;
    // The items go in from 29 down to 00, so a result that starts with 00 and stops at 19 shows
    // that named() orders them before it takes the first twenty. Each is 2 + 5000 = 5002
    // characters long, the length its mark reports.
    for (int i = 29; i >= 0; --i) items << QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')) + QString(5000, 'x');
    const QString line = Log::named(items);
    EXPECT_TRUE(line.startsWith(QStringLiteral("00xxx"))) << line.left(100).toStdString();
    EXPECT_EQ(line.count(QStringLiteral("[… tăiat, lungime 5002 …]")), Log::kNamed);
    EXPECT_TRUE(line.contains(QStringLiteral("19xxx")));
    EXPECT_FALSE(line.contains(QStringLiteral("20xxx")));
    EXPECT_TRUE(line.endsWith(QStringLiteral(", … (30 în total)")));
    // The mark is 25 characters here, which leaves 15 per name for separators and the closing
    // count.
    EXPECT_LT(line.size(), Log::kNamed * (Log::kNameChars + 40));
}

// A message that a caller filled with a list or a name of any length (a
// million characters, control characters escaped) is written as one line
// of at most Log::kMessageChars, its start and end around the mark.
TEST(LogNames, AMessageOfAnyLengthIsOneShortLine) {
    const QString message = QStringLiteral("start ") + QString(1000000, QLatin1Char('\x01')) + QStringLiteral(" end");
    const QString line =
        QString::fromUtf8(Log::formatLine(QStringLiteral("2024-01-01T00:00:00.000Z"), QStringLiteral("app"), message));
    EXPECT_EQ(line.count(QLatin1Char('\n')), 1);
    // The extra 100 covers what surrounds the message: time, level, category, session and newline
    // take 48 characters here.
    EXPECT_LT(line.size(), Log::kMessageChars + 100);
    EXPECT_TRUE(line.contains(QStringLiteral("s=") + Log::session() + QStringLiteral(" start \\u{0001}")));
    EXPECT_TRUE(line.contains(QStringLiteral("[… tăiat, lungime")));
    EXPECT_TRUE(line.endsWith(QStringLiteral("\\u{0001} end\n")));
}

// Other tests compare a parsed session with a later call to Log::session(), which works only if
// the value stays the same for the life of the process.
TEST(LogSession, IsEightLowerHexDigitsAndStable) {
    const QString s = Log::session();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}$")).match(s).hasMatch());
    EXPECT_EQ(Log::session(), s);
}

} // namespace
