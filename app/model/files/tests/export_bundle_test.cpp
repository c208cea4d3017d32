// The all-or-nothing export bundle: staging, commit, rollback and discard,
// with a failure injected at every single file operation, a full disk, an
// item that appears in the way, and a Trash that refuses.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include "model/files/export_bundle.h"
#include "model/files/tests/export_fixture.h"
#include "shell/core/tests/faulty_file_ops.h"
#include "shell/core/tests/small_disk.h"
#include "shell/core/tests/test_files.h"

using namespace zuvo::app;

namespace {

// Gives an empty text when the log cannot be opened, so a test that expects a line in it fails
// rather than passes.
QString logText() {
    QFile log(qEnvironmentVariable("ZUVO_LOG_FILE"));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

} // namespace

using Bundle = BundleTest;

TEST_F(Bundle, IntoAnEmptyFolderWithStems) {
    ExportBundle b = bundle();
    EXPECT_EQ(b.jsonTarget(), out_ + "/mix.json");
    EXPECT_EQ(b.stemsTarget(), out_ + "/mix_stems");
    EXPECT_TRUE(b.otherExisting().isEmpty());
    ASSERT_TRUE(write(b, true, FileOps::system()).ok());
    // The expected tree also holds the unrelated file that an earlier export's folder has; this
    // folder started empty, so it is taken out.
    Tree expected = newExport(true);
    expected.erase("unrelated.txt");
    EXPECT_EQ(treeOf(out_), expected) << show(treeOf(out_));
    EXPECT_TRUE(fileName(b.stagingDir()).startsWith(".mix.zuvo-export-"));
    // The staging folder's name is the fixed prefix and eight more characters.
    EXPECT_EQ(fileName(b.stagingDir()).size(), QString(".mix.zuvo-export-").size() + 8);
    EXPECT_TRUE(discarded_.isEmpty());
}

// Old parts without a replacement (the stems folder of an export without
// stems, the report when the render wrote none) are discarded from their
// own place under their own name, once everything new is in place.
TEST_F(Bundle, OverAnEarlierExportReplacesAndDiscardsOnlyPartsWithoutReplacement) {
    // With stems and a report nothing is discarded; without stems only the old stems folder is;
    // with neither, the old report goes too.
    const struct {
        bool stems;
        bool report;
    } cases[] = {{true, true}, {false, true}, {false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stems ? "stems" : "no stems") + (c.report ? ", report" : ", no report"));
        clear();
        oldExport(out_, true);
        ExportBundle b = bundle();
        EXPECT_EQ(b.otherExisting(), (QStringList{out_ + "/mix.json", out_ + "/mix_stems"}));
        // A path where no file was written stands for a render without a report.
        const QString report = c.report ? render_.report : dir_.filePath("none.json");
        ASSERT_TRUE(
            QCoro::waitFor(b.write(render_.mix, report, c.stems ? stemsInto(FileOps::system()) : nullptr)).ok());
        Tree expected = newExport(c.stems);
        Tree discarded;
        if (!c.report) {
            expected.erase("mix.json");
            discarded["mix.json"] = "old json";
        }
        if (!c.stems) {
            discarded["mix_stems"] = "/";
            discarded["mix_stems/d.wav"] = "old stem";
        }
        EXPECT_EQ(treeOf(out_), expected) << show(treeOf(out_));
        EXPECT_EQ(treeOf(trash()), discarded) << show(treeOf(trash()));
        // The list is compared in order: the report is discarded before the stems folder.
        QStringList from;
        for (const char* part : {"mix.json", "mix_stems"})
            if (discarded.count(part)) from << out_ + "/" + part;
        EXPECT_EQ(discarded_, from);
    }
}

// The export with stems commits three parts, so a failure after 0, 1 or 2 commits is met and must
// bring the old tree back, while 3 and 4 are not reached before the write is complete.
TEST_F(Bundle, InjectedFailureAfterCommitsUndoesThemInReverse) {
    for (int n : {0, 1, 2, 3, 4}) {
        clear();
        const Tree before = oldExport(out_, true);
        ExportBundle b = bundle();
        b.failAfterCommits = n;
        const ExportStatus done = write(b, true, FileOps::system());
        if (n >= 3) {
            EXPECT_TRUE(done.ok()) << n;
            EXPECT_EQ(treeOf(out_), newExport(true)) << n;
            continue;
        }
        ASSERT_FALSE(done.ok()) << n;
        EXPECT_EQ(done.error().kind, ExportError::Kind::Injected);
        EXPECT_EQ(treeOf(out_), before) << n << ": " << show(treeOf(out_));
    }
}

TEST_F(Bundle, AFailureAtAnyFileOperationLeavesTheNewExportOrTheOldOne) {
    for (bool newStems : {true, false}) {
        // A first run without failures counts the operations; the loop below then repeats the
        // export once for each, failing operation `k` alone.
        FaultyFileOps counting;
        clear();
        oldExport(out_, true);
        // The bundle ends with this statement, before the calls are read, so file operations made
        // by its destruction are counted too.
        ASSERT_TRUE(write(*std::make_unique<ExportBundle>(bundle(counting)), newStems, counting).ok());
        const int total = counting.calls();
        // Guards against a count so low that the loop would prove little or nothing.
        ASSERT_GE(total, 8);

        for (int k = 0; k < total; ++k) {
            clear();
            const Tree before = oldExport(out_, true);
            FaultyFileOps ops;
            ops.failAt = k;
            ExportBundle b = bundle(ops);
            const ExportStatus done = write(b, newStems, ops);
            const QString failed = ops.log.value(k);
            const QString staging = fileName(b.stagingDir());
            Tree after = treeOf(out_);
            // A failed write must leave the old tree exactly, with no staging folder beside it;
            // only a successful one may leave that folder.
            if (!done.ok()) {
                EXPECT_EQ(after, before) << "stems " << newStems << ", failing " << failed.toStdString() << ": "
                                         << show(after);
                continue;
            }
            // After a complete commit a failed clean-up may leave the staging
            // folder.
            for (auto it = after.begin(); it != after.end();)
                it = it->first.startsWith(staging) ? after.erase(it) : std::next(it);
            EXPECT_EQ(after, newExport(newStems))
                << "stems " << newStems << ", failing " << failed.toStdString() << ": " << show(after);
            // With new stems each old part has its replacement and nothing is discarded; without
            // them the old stems folder is, even when a clean-up step failed.
            EXPECT_EQ(discarded_, newStems ? QStringList() : QStringList{out_ + "/mix_stems"}) << failed.toStdString();
        }
    }
}

TEST_F(Bundle, FullDiskLeavesTheOldExport) {
    SmallDisk disk(256);
    if (!disk.mounted()) GTEST_SKIP() << "no permission to mount a small file system";
    // A mix that fits with its stems, one whose stems do not fit, and one
    // that does not fit itself.
    for (int mixKb : {20, 120, 400}) {
        // One disk serves the three sizes, so what the case before left is removed first, or it
        // would take up space.
        for (const QString& e : disk.entries()) (void)FileOps::system().removeAll(disk.path(e));
        const Tree before = oldExport(disk.path(), true);
        writeFile(render_.mix, QByteArray(mixKb * 1024, 'N'));
        ExportBundle b(disk.path("mix.wav"), journal());
        const ExportStatus done =
            QCoro::waitFor(b.write(render_.mix, render_.report, stemsInto(FileOps::system(), 60 * 1024)));
        // Only the 20 KB mix fits with its stems; its size on the disk shows that the new mix
        // replaced the old one.
        if (mixKb == 20) {
            EXPECT_TRUE(done.ok());
            EXPECT_EQ(treeOf(disk.path()).at("mix.wav").size(), 20 * 1024);
            continue;
        }
        ASSERT_FALSE(done.ok()) << mixKb;
        EXPECT_EQ(done.error().kind, ExportError::Kind::File);
        EXPECT_TRUE(done.error().text.contains("space")) << done.error().text.toStdString();
        EXPECT_EQ(treeOf(disk.path()), before) << mixKb << ": " << show(treeOf(disk.path()));
    }
}

// Something takes the WAV's name right after the old one was moved aside:
// the placing fails, the intruder stays where it is and the old WAV comes
// back beside it, under a name of its own.
TEST_F(Bundle, AnItemAppearingInTheWayStaysAndTheOldPartComesBackBesideIt) {
    Tree expected = oldExport(out_, true);
    FaultyFileOps ops;
    // Runs ahead of each operation, already the last one in the log. A move onto mix.wav while
    // nothing is there is the placing of the new mix, the old one being aside; once the intruder
    // is written the condition no longer holds.
    ops.before = [&](int, const QString& kind) {
        if (kind == "move" && ops.log.last().endsWith("-> " + out_ + "/mix.wav") && !QFile::exists(out_ + "/mix.wav"))
            writeFile(out_ + "/mix.wav", "intruder");
    };
    ExportBundle b = bundle(ops);
    const ExportStatus done = write(b, true, ops);
    ASSERT_FALSE(done.ok());
    expected["mix.wav"] = "intruder";
    expected["mix.wav.old"] = "old wav";
    EXPECT_EQ(treeOf(out_), expected) << show(treeOf(out_));
    // The rollback settled everything, so no journal entry is left for a later start.
    EXPECT_TRUE(entries(journal()).isEmpty());
    EXPECT_TRUE(logText().contains("mix.wav nu a putut lua locul vechi; păstrat ca " + out_ + "/mix.wav.old"));
}

TEST_F(Bundle, OldStemsThatTheTrashRefusesAreKeptBesideTheExport) {
    oldExport(out_, true);
    FaultyFileOps ops;
    ops.failKind = "moveToTrash";
    // Built without the fixture's bundle(), so that old parts go to the Trash through `ops`, where
    // each such move fails.
    ExportBundle b(out_ + "/mix.wav", journal(), ops);
    ASSERT_TRUE(write(b, false, ops).ok());
    Tree expected = newExport(false);
    expected["mix_stems.old"] = "/";
    expected["mix_stems.old/d.wav"] = "old stem";
    EXPECT_EQ(treeOf(out_), expected) << show(treeOf(out_));

    // Nowhere to keep them either: they stay in their place, and the next
    // start tries again.
    clear();
    oldExport(out_, true);
    FaultyFileOps stuck;
    stuck.failKind = "moveToTrash";
    stuck.before = [&](int, const QString& kind) {
        // The operation under way is already counted, so its index is one less than the count: at
        // 12 calls, `failAt` becomes 11 and this very move to a ".old" name fails.
        if (kind == "move" && stuck.log.last().contains(".old")) stuck.failAt = stuck.calls() - 1;
    };
    ExportBundle c(out_ + "/mix.wav", journal(), stuck);
    // The new export is in place by then, so old stems that cannot be moved do not make the write
    // fail.
    ASSERT_TRUE(write(c, false, stuck).ok());
    EXPECT_EQ(readAll(out_ + "/mix_stems/d.wav"), "old stem");
    // The entry that stays in the journal is what lets the next start try again.
    EXPECT_EQ(entries(journal()).size(), 1);
    EXPECT_TRUE(logText().contains("partea veche " + out_ + "/mix_stems nu a putut fi mutată; rămâne pe loc"));
}

// The Trash records each old part's own place and name, so that Restore
// puts it back there.
TEST_F(Bundle, DefaultDiscardMovesOldPartsToTheTrashFromTheirOwnPlace) {
    // Puts the Trash inside the test's own folder, where its content can be read and the user's is
    // left alone.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir_.filePath("data")));
    oldExport(out_, true);
    ExportBundle b(out_ + "/mix.wav", journal());
    // Neither report nor stems are given, so both old parts are left without a replacement and
    // discarded.
    ASSERT_TRUE(QCoro::waitFor(b.write(render_.mix, dir_.filePath("none.json"), {})).ok());
    Tree expected = newExport(false);
    expected.erase("mix.json");
    EXPECT_EQ(treeOf(out_), expected) << show(treeOf(out_));
    const QString trash = dir_.filePath("data/Trash");
    EXPECT_EQ(readAll(trash + "/files/mix_stems/d.wav"), "old stem");
    EXPECT_EQ(readAll(trash + "/files/mix.json"), "old json");
    for (const char* part : {"mix_stems", "mix.json"}) {
        const QString info = QString::fromUtf8(readAll(trash + "/info/" + part + ".trashinfo"));
        // The line breaks on both sides make the whole line match, so a longer path that merely
        // begins the same does not pass.
        EXPECT_TRUE(info.contains("\nPath=" + out_ + "/" + part + "\n")) << info.toStdString();
    }
    // The variable belongs to the whole process; left set, it would lead later tests to this
    // folder, which goes with the fixture.
    qunsetenv("XDG_DATA_HOME");
}

// The stems' writer reports the error itself here, unlike the tests that fail a file operation:
// its kind must reach the caller unchanged, and the old tree must stay as it was.
TEST_F(Bundle, FailedOrCancelledStemsLeaveTheOldExport) {
    for (auto kind : {ExportError::Kind::Engine, ExportError::Kind::Cancelled}) {
        const Tree before = oldExport(out_, true);
        ExportBundle b = bundle();
        const ExportStatus done = QCoro::waitFor(
            b.write(render_.mix, render_.report, stemsInto(FileOps::system(), 10, ExportError{kind, "x"})));
        ASSERT_FALSE(done.ok());
        EXPECT_EQ(done.error().kind, kind);
        EXPECT_EQ(treeOf(out_), before);
    }
}
