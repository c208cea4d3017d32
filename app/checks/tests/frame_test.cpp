// The check modes' frame: the result document, the printed lines and the
// exit status over stub results, and the choice of the multichannel check.
#include <gtest/gtest.h>

#include <QFile>

#include <unistd.h>

#include "base/app_version.h"
#include "checks/check_frame.h"
#include "checks/tests/result_file.h"

using namespace zuvo::app;
using namespace zuvo::app::checks;
using namespace zuvo::app::checks::test;

namespace {

// Drives the reporting shared by the check modes with made-up results, so no media or engine is
// involved. A result is a list of failures and a document of further keys; the frame merges its
// own keys into that document, writes it to the given path and returns the lines, errors and exit
// status. The fixture base supplies the folder and the result path that the tests reuse. The last
// tests cover how the multichannel check is chosen from the environment and what happens when a
// check does not exist.
class CheckFrame : public ResultFileTest {};

} // namespace

TEST_F(CheckFrame, DocumentLinesAndStatus) {
    const struct {
        const char* name;
        CheckMode mode;
        // Failures first, then the rest of the document, as in {{"x"}, {{"versiune", 7}}}.
        CheckResult result;
        QStringList lines;
        int status;
        // The frame's own keys replace equal ones in the rest: "mine" becomes the list of failures
        // and 7 the program's version. Extraction adds no version, so there a 7 stays.
        Json doc;
    } cases[] = {
        {"pass, empty rest",
         CheckMode::video,
         {},
         {"VIDEO CHECK OK"},
         0,
         {{"eșecuri", Json::array()}, {"versiune", kZuvoVersion}}},
        {"extraction has no version", CheckMode::extract, {}, {"EXTRACT CHECK OK"}, 0, {{"eșecuri", Json::array()}}},
        {"three failures in order",
         CheckMode::multich,
         {{"b", "a", "c"}, {{"x", 1.5}}},
         {"FAIL b", "FAIL a", "FAIL c", "MULTICH CHECK: 3 eșecuri"},
         1,
         {{"eșecuri", {"b", "a", "c"}}, {"versiune", kZuvoVersion}, {"x", 1.5}}},
        {"the frame's keys win",
         CheckMode::multich,
         {{}, {{"eșecuri", "mine"}, {"versiune", 7}, {"sursă", {{"canale", 6}}}}},
         {"MULTICH CHECK OK"},
         0,
         {{"eșecuri", Json::array()}, {"versiune", kZuvoVersion}, {"sursă", {{"canale", 6}}}}},
        {"extraction keeps a rest key named versiune",
         CheckMode::extract,
         {{"x"}, {{"versiune", 7}}},
         {"FAIL x", "EXTRACT CHECK: 1 eșecuri"},
         1,
         {{"eșecuri", {"x"}}, {"versiune", 7}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one path; a file left by the row before could otherwise hide a failed
        // write.
        QFile::remove(out_);
        const FrameReport r = reportFrame(c.mode, c.result, out_);
        EXPECT_EQ(r.lines, c.lines);
        EXPECT_TRUE(r.errors.isEmpty());
        EXPECT_EQ(r.status, c.status);
        // Both sides are compared as plain nlohmann::json, where the order of keys plays no part;
        // the next test covers order.
        EXPECT_EQ(readJson(out_), nlohmann::json(c.doc));
    }
}

TEST_F(CheckFrame, FileIsSortedPrettyUtf8) {
    // "b" is given before "a" to show the sorting, and "ă/î" shows that neither letters outside
    // ASCII nor the slash are escaped. The file ends with a newline.
    reportFrame(CheckMode::video, {{"ă/î"}, {{"b", 1}, {"a", 2}}}, out_);
    QFile f(out_);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_EQ(text, "{\n  \"a\": 2,\n  \"b\": 1,\n  \"eșecuri\": [\n    \"ă/î\"\n  ],\n  \"versiune\": \"" +
                        QString(kZuvoVersion) + "\"\n}\n");
}

TEST_F(CheckFrame, UnwritableResultKeepsLinesAndStatusAndSaysWhy) {
    // The parent folder does not exist, and the frame does not make it.
    const QString out = dir_.filePath("missing/r.json");
    const FrameReport r = reportFrame(CheckMode::video, {{"x", "y"}, {}}, out);
    EXPECT_EQ(r.lines, QStringList({"FAIL x", "FAIL y", "VIDEO CHECK: 2 eșecuri"}));
    // This 1 comes from the two failures; the write error is reported separately in errors.
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(r.errors.size(), 1);
    EXPECT_TRUE(r.errors[0].contains(out)) << r.errors[0].toStdString();
    EXPECT_FALSE(QFile::exists(out));
    // An old file is not left to be read as this run's.
    QFile old(out_);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("{\"old\": true}");
    old.close();
    old.setPermissions(QFileDevice::ReadOwner);
    // Without write permission on the folder the file can be neither replaced nor removed, on top
    // of being read-only itself.
    QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const FrameReport r2 = reportFrame(CheckMode::video, {}, out_);
    // Given back before the expectations, so that the folder can be removed after the test.
    QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Root is not held back by permission bits, so the write may succeed there.
    if (::geteuid() != 0) {
        EXPECT_EQ(r2.errors.size(), 1);
    }
    EXPECT_EQ(r2.lines, QStringList({"VIDEO CHECK OK"}));
}

TEST_F(CheckFrame, MultichannelChoiceByPresenceInOrder) {
    // Names the three variables that the loop below changes for the whole process.
    EnvGuard guard{"ZUVO_TRANSPORT", "ZUVO_EDIT_JSON", "ZUVO_PAIRS"};
    // nullptr means unset and "" set but empty. Being set is what counts: transport "0" still wins
    // over the other two, and an empty edit variable wins over pairs.
    const struct {
        const char* transport;
        const char* edit;
        const char* pairs;
        MultichChoice choice;
    } cases[] = {
        {nullptr, nullptr, nullptr, MultichChoice::channels},
        {"", nullptr, "1", MultichChoice::transport},
        {nullptr, "", "", MultichChoice::edit},
        {nullptr, nullptr, "", MultichChoice::pairs},
        {"0", "x", "y", MultichChoice::transport},
    };
    for (const auto& c : cases) {
        const auto set = [](const char* name, const char* v) { v ? qputenv(name, v) : qunsetenv(name); };
        set("ZUVO_TRANSPORT", c.transport);
        set("ZUVO_EDIT_JSON", c.edit);
        set("ZUVO_PAIRS", c.pairs);
        EXPECT_EQ(multichChoice(), c.choice);
    }
    qunsetenv("ZUVO_PAIRS");
    EXPECT_EQ(envVar("ZUVO_PAIRS"), std::nullopt);
    qputenv("ZUVO_PAIRS", "");
    // Set but empty is a value, distinct from nullopt; a null and an empty QString compare equal.
    EXPECT_EQ(envVar("ZUVO_PAIRS"), std::optional<QString>(QString()));
}

TEST_F(CheckFrame, MissingCheckFailsByName) {
    const CheckResult r = missingCheck("transport");
    ASSERT_EQ(r.fails.size(), 1);
    EXPECT_TRUE(r.fails[0].contains("transport"));
}
