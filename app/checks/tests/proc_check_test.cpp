// The processing check over the real records: its document, its line and
// its status, with and without a storage root.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "checks/proc_check.h"
#include "checks/tests/result_file.h"

using namespace zuvo::app;
using namespace zuvo::app::checks;
using namespace zuvo::app::checks::test;

namespace {

// Adds nothing to the base fixture; it only gives these tests their own suite name.
class ProcCheck : public ResultFileTest {};

} // namespace

TEST_F(ProcCheck, PassesWithoutAndWithAStorageRoot) {
    // The check runs inside the test process, so a storage root inherited from the caller would
    // change the first result.
    qunsetenv("ZUVO_STORAGE_ROOT");
    FrameReport r = procReport(procCheck(), out_);
    EXPECT_EQ(r.lines, QStringList{"PROC-CHECK OK"});
    EXPECT_EQ(r.status, 0);
    // The whole document is compared, so without a root there must be no "fișier" key at all.
    EXPECT_EQ(readJson(out_), Json({{"fails", Json::array()}, {"ok", true}, {"verificări", 9}}));

    qputenv("ZUVO_STORAGE_ROOT", dir_.filePath("root").toLocal8Bit());
    r = procReport(procCheck(), out_);
    // Cleared at once, before the expectations, so that the root does not carry over into other
    // tests of this process.
    qunsetenv("ZUVO_STORAGE_ROOT");
    const QString file = dir_.filePath("root/evidence/b21/persist/roundtrip.zuvo");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readJson(out_),
              Json({{"fails", Json::array()}, {"fișier", file.toStdString()}, {"ok", true}, {"verificări", 9}}));
    // The project file stays on disk after the check has read it back.
    EXPECT_TRUE(QFile::exists(file));
}

TEST_F(ProcCheck, UnwritableStorageRootFailsOnceWithoutAFileName) {
    // A plain file where the root's folders would go: nothing can be made under it.
    QFile blocker(dir_.filePath("root"));
    // Opening for writing is what creates the empty file.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("ZUVO_STORAGE_ROOT", blocker.fileName().toLocal8Bit());
    const CheckResult result = procCheck();
    qunsetenv("ZUVO_STORAGE_ROOT");
    const FrameReport r = procReport(result, out_);
    EXPECT_EQ(r.lines, QStringList{"PROC-CHECK EȘEC: [\"proiect: scriere/citire fișier eșuată\"]"});
    EXPECT_EQ(r.status, 1);
    const Json doc = readJson(out_);
    EXPECT_EQ(doc["fails"], Json({"proiect: scriere/citire fișier eșuată"}));
    EXPECT_FALSE(doc.contains("fișier"));
    // The count stays at 9 with one failure, so it is not a count of passed checks.
    EXPECT_EQ(doc["verificări"], 9);
}

TEST_F(ProcCheck, UnwritableResultKeepsLineAndStatus) {
    // The result is made by hand, with quotes in its failure text, and the folder "no" is not
    // there. The line must still print the failure as a JSON string, with its quotes escaped,
    // while the write failure goes to `errors` alone.
    const FrameReport r = procReport({{"a \"q\""}, Json::object()}, dir_.filePath("no/r.json"));
    EXPECT_EQ(r.lines, QStringList{"PROC-CHECK EȘEC: [\"a \\\"q\\\"\"]"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.errors.size(), 1);
}
