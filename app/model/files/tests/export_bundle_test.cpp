// The all-or-nothing export bundle: staging, commit, rollback and discard,
// with a failure injected at every single file operation, a full disk, an
// item that appears in the way, and a Trash that refuses.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include "model/files/export_bundle.h"
#include "model/files/tests/faulty_file_ops.h"
#include "model/files/tests/small_disk.h"
#include "model/files/tests/test_files.h"

using namespace zuvo::app;

namespace {

std::string show(const Tree& tree) {
    std::string s;
    for (const auto& [path, bytes] : tree) s += path.toStdString() + "=" + bytes.left(12).toStdString() + " ";
    return s;
}

// A rendered mix with its report, and the stems an export writes.
struct Render {
    QString mix;
    QString report;
    QByteArray mixBytes;
};

Render makeRender(const QString& dir, int mixBytes = 4000) {
    Render r{dir + "/p/mix.wav", dir + "/p/report.json", QByteArray(mixBytes, 'N')};
    writeFile(r.mix, r.mixBytes);
    writeFile(r.report, "new report");
    return r;
}

ExportBundle::StemsRender stemsInto(FileOps& ops, int bytes = 1000, ExportStatus result = {}) {
    return [&ops, bytes, result](QString dir) -> QCoro::Task<ExportStatus> {
        for (const char* name : {"d.wav", "m.wav"})
            if (FileStatus written = ops.writeNew(dir + "/" + name, QByteArray(bytes, 'S')); !written.ok())
                co_return ExportError{ExportError::Kind::File, written.error().message};
        co_return result;
    };
}

// The earlier export in the destination folder "out".
Tree oldExport(const QString& out, bool stems) {
    writeFile(out + "/mix.wav", "old wav");
    writeFile(out + "/mix.json", "old json");
    if (stems) writeFile(out + "/mix_stems/d.wav", "old stem");
    writeFile(out + "/unrelated.txt", "keep me");
    return treeOf(out);
}

Tree newExport(bool stems, int mixBytes = 4000) {
    Tree t{{"mix.wav", QByteArray(mixBytes, 'N')}, {"mix.json", "new report"}, {"unrelated.txt", "keep me"}};
    if (stems) {
        t["mix_stems"] = "/";
        t["mix_stems/d.wav"] = QByteArray(1000, 'S');
        t["mix_stems/m.wav"] = QByteArray(1000, 'S');
    }
    return t;
}

class Bundle : public ::testing::Test {
protected:
    void SetUp() override {
        out_ = dir_.filePath("out");
        QDir().mkpath(out_);
        render_ = makeRender(dir_.path());
    }
    ExportStatus write(ExportBundle& bundle, bool stems, FileOps& ops) {
        return QCoro::waitFor(
            bundle.write(render_.mix, render_.report, stems ? stemsInto(ops) : ExportBundle::StemsRender()));
    }
    // A bundle whose discards are recorded instead of going to the Trash.
    ExportBundle bundle(FileOps& ops = FileOps::system()) {
        ExportBundle b(out_ + "/mix.wav", journal(), ops);
        b.discard = [this](const QString& path) -> FileStatus {
            discarded_ << fileName(path);
            return {};
        };
        return b;
    }

    QString journal() const { return dir_.filePath("journal"); }

    QTemporaryDir dir_;
    QString out_;
    Render render_;
    QStringList discarded_;
};

} // namespace

TEST_F(Bundle, IntoAnEmptyFolderWithStems) {
    ExportBundle b = bundle();
    EXPECT_EQ(b.jsonTarget(), out_ + "/mix.json");
    EXPECT_EQ(b.stemsTarget(), out_ + "/mix_stems");
    EXPECT_TRUE(b.otherExisting(true).isEmpty());
    ASSERT_TRUE(write(b, true, FileOps::system()).ok());
    Tree expected = newExport(true);
    expected.erase("unrelated.txt");
    EXPECT_EQ(treeOf(out_), expected) << show(treeOf(out_));
    EXPECT_TRUE(fileName(b.stagingDir()).startsWith(".mix.zuvo-export-"));
    EXPECT_EQ(fileName(b.stagingDir()).size(), QString(".mix.zuvo-export-").size() + 8);
    EXPECT_TRUE(discarded_.isEmpty());
}

TEST_F(Bundle, OverAnEarlierExportReplacesAndDiscardsOnlyPartsWithoutReplacement) {
    for (bool newStems : {true, false}) {
        QDir(out_).removeRecursively();
        oldExport(out_, true);
        discarded_.clear();
        ExportBundle b = bundle();
        EXPECT_EQ(b.otherExisting(newStems), (QStringList{out_ + "/mix.json", out_ + "/mix_stems"}));
        ASSERT_TRUE(write(b, newStems, FileOps::system()).ok());
        EXPECT_EQ(treeOf(out_), newExport(newStems)) << show(treeOf(out_));
        EXPECT_EQ(discarded_, newStems ? QStringList() : QStringList{"mix_stems"});
    }
}

TEST_F(Bundle, MissingReportDiscardsTheOldJson) {
    oldExport(out_, false);
    ExportBundle b = bundle();
    ASSERT_TRUE(QCoro::waitFor(b.write(render_.mix, dir_.filePath("none.json"), {})).ok());
    EXPECT_FALSE(QFile::exists(out_ + "/mix.json"));
    EXPECT_EQ(discarded_, QStringList{"backup_1_mix.json"});
}

TEST_F(Bundle, InjectedFailureAfterCommitsUndoesThemInReverse) {
    for (int n : {0, 1, 2, 3, 4}) {
        QDir(out_).removeRecursively();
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
        FaultyFileOps counting;
        QDir(out_).removeRecursively();
        QDir(journal()).removeRecursively();
        oldExport(out_, true);
        ASSERT_TRUE(write(*std::make_unique<ExportBundle>(bundle(counting)), newStems, counting).ok());
        const int total = counting.calls();
        ASSERT_GE(total, 8);

        for (int k = 0; k < total; ++k) {
            QDir(out_).removeRecursively();
            QDir(journal()).removeRecursively();
            const Tree before = oldExport(out_, true);
            discarded_.clear();
            FaultyFileOps ops;
            ops.failAt = k;
            ExportBundle b = bundle(ops);
            const ExportStatus done = write(b, newStems, ops);
            const QString failed = ops.log.value(k);
            const QString staging = fileName(b.stagingDir());
            Tree after = treeOf(out_);
            if (!done.ok()) {
                EXPECT_EQ(after, before) << "stems " << newStems << ", failing " << failed.toStdString() << ": "
                                         << show(after);
                continue;
            }
            // After a complete commit a failed clean-up may leave the staging
            // folder, with the old stems in it when they could not be handed on.
            const bool stemsKept =
                after.count(staging + "/backup_2_mix_stems/d.wav") || after.count(staging + "/mix_stems/d.wav");
            for (auto it = after.begin(); it != after.end();)
                it = it->first.startsWith(staging) ? after.erase(it) : std::next(it);
            EXPECT_EQ(after, newExport(newStems))
                << "stems " << newStems << ", failing " << failed.toStdString() << ": " << show(after);
            if (!newStems) {
                EXPECT_TRUE(stemsKept || discarded_ == QStringList{"mix_stems"}) << failed.toStdString();
            }
        }
    }
}

// A kill at any file operation of an export over an earlier one, then at any
// file operation of the settling that follows: once settled, the folder holds
// the whole old export or the whole new one, nothing hidden, no journal.
// A failure while placing, then a kill while undoing it, likewise.
TEST_F(Bundle, AKillAtAnyStepIsSettledWholeByTheNextStart) {
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir_.filePath("data")));
    for (bool newStems : {true, false}) {
        SCOPED_TRACE(newStems ? "new stems" : "no new stems");
        const auto fresh = [&] {
            QDir(out_).removeRecursively();
            QDir(journal()).removeRecursively();
            QDir(dir_.filePath("data")).removeRecursively();
            discarded_.clear();
            return oldExport(out_, true);
        };
        const auto settledWhole = [&](const Tree& before, const std::string& where) {
            // Settled by starts that are killed in turn, then by one that is not.
            for (int j = 0;; ++j) {
                FaultyFileOps restart;
                restart.deadFrom = j;
                ExportBundle::recoverInterrupted(journal(), restart);
                if (restart.calls() <= j) break;
            }
            ExportBundle::recoverInterrupted(journal());
            const Tree after = treeOf(out_);
            EXPECT_TRUE(after == before || after == newExport(newStems)) << where << ": " << show(after);
            EXPECT_TRUE(entries(journal()).isEmpty()) << where;
            if (after == newExport(newStems) && !newStems) {
                EXPECT_TRUE(discarded_ == QStringList{"mix_stems"} ||
                            QFile::exists(dir_.filePath("data/Trash/files/mix_stems/d.wav")))
                    << where << ": the old stems went to neither Trash";
            }
        };

        FaultyFileOps counting;
        fresh();
        ASSERT_TRUE(write(*std::make_unique<ExportBundle>(bundle(counting)), newStems, counting).ok());
        for (int k = 0; k < counting.calls(); ++k) {
            const Tree before = fresh();
            FaultyFileOps dying;
            dying.deadFrom = k;
            ExportBundle b = bundle(dying);
            (void)write(b, newStems, dying);
            settledWhole(before, "killed at " + counting.log[k].toStdString());
        }

        const qsizetype placing = counting.log.indexOf(QRegularExpression("move .*/new\\.wav -> .*"));
        ASSERT_GE(placing, 0);
        for (int k = int(placing) + 1;; ++k) {
            const Tree before = fresh();
            FaultyFileOps dying;
            dying.failAt = int(placing);
            dying.deadFrom = k;
            ExportBundle b = bundle(dying);
            EXPECT_FALSE(write(b, newStems, dying).ok());
            settledWhole(before, "undoing, killed at " + dying.log.value(k).toStdString());
            if (dying.calls() <= k) break;
        }
    }
    qunsetenv("XDG_DATA_HOME");
}

TEST_F(Bundle, TheNextExportSettlesAKilledOneFirst) {
    oldExport(out_, true);
    FaultyFileOps dying;
    dying.before = [&](int index, const QString& kind) {
        if (kind == "move" && dying.log.last().contains("new_stems ->")) dying.deadFrom = index;
    };
    ExportBundle killed = bundle(dying);
    EXPECT_FALSE(write(killed, true, dying).ok());
    ASSERT_TRUE(QFileInfo::exists(killed.stagingDir()));

    ExportBundle next = bundle();
    ASSERT_TRUE(write(next, true, FileOps::system()).ok());
    EXPECT_EQ(treeOf(out_), newExport(true)) << show(treeOf(out_));
    EXPECT_TRUE(entries(journal()).isEmpty());
    QFile log(qEnvironmentVariable("ZUVO_LOG_FILE"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll())
                    .contains("export întrerupt " + out_ + "/mix.wav: pachetul nou terminat; folderul temporar " +
                              fileName(killed.stagingDir()) + " șters"));
}

TEST_F(Bundle, JournalEntriesThatDoNotDecodeAreDropped) {
    const ExportJournalEntry good{ExportJournalEntry::Phase::Placing, "/out/mix.wav", "0123abcd", true, false};
    EXPECT_EQ(ExportJournalEntry::decode(good.encode()).value(), good);
    EXPECT_EQ(good.fileIn("/j"), "/j/export-0123abcd.json");
    const char* refused[] = {
        R"({"format":"zuvo.export-journal/1","phase":"placing","wav":"out/mix.wav","tag":"0123abcd",)"
        R"("report":true,"stems":false})",
        R"({"format":"zuvo.export-journal/1","phase":"placing","wav":"/out/mix.wav","tag":"../../x",)"
        R"("report":true,"stems":false})",
        R"({"format":"zuvo.export-journal/1","phase":"later","wav":"/out/mix.wav","tag":"0123abcd",)"
        R"("report":true,"stems":false})",
        "[]",
    };
    for (const char* bytes : refused) EXPECT_FALSE(ExportJournalEntry::decode(bytes)) << bytes;

    // A refused entry and one under another name are removed; nothing else is touched.
    const Tree before = oldExport(out_, true);
    writeFile(journal() + "/bad.json", refused[1]);
    ExportJournalEntry elsewhere = good;
    elsewhere.wav = out_ + "/mix.wav";
    writeFile(journal() + "/renamed.json", elsewhere.encode());
    ExportBundle::recoverInterrupted(journal());
    EXPECT_TRUE(entries(journal()).isEmpty());
    EXPECT_EQ(treeOf(out_), before);
}

TEST_F(Bundle, FullDiskLeavesTheOldExport) {
    SmallDisk disk(256);
    if (!disk.mounted()) GTEST_SKIP() << "no permission to mount a small file system";
    // A mix that fits with its stems, one whose stems do not fit, and one
    // that does not fit itself.
    for (int mixKb : {20, 120, 400}) {
        for (const QString& e : disk.entries()) (void)FileOps::system().removeAll(disk.path(e));
        const Tree before = oldExport(disk.path(), true);
        writeFile(render_.mix, QByteArray(mixKb * 1024, 'N'));
        ExportBundle b(disk.path("mix.wav"), journal());
        const ExportStatus done =
            QCoro::waitFor(b.write(render_.mix, render_.report, stemsInto(FileOps::system(), 60 * 1024)));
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

TEST_F(Bundle, ItemAppearingInTheWayKeepsTheStagingFolderWhenTheRollbackFails) {
    const Tree before = oldExport(out_, true);
    FaultyFileOps ops;
    // Something takes the WAV's name right after the old one was moved aside.
    ops.before = [&](int, const QString& kind) {
        if (kind == "move" && ops.log.last().endsWith("-> " + out_ + "/mix.wav") && !QFile::exists(out_ + "/mix.wav"))
            writeFile(out_ + "/mix.wav", "intruder");
    };
    ExportBundle b = bundle(ops);
    const ExportStatus done = write(b, true, ops);
    ASSERT_FALSE(done.ok());
    EXPECT_TRUE(QFile::exists(b.stagingDir() + "/backup_0_mix.wav"));
    QFile log(qEnvironmentVariable("ZUVO_LOG_FILE"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains("părțile vechi rămân în " + b.stagingDir()));
}

TEST_F(Bundle, OldStemsThatTheTrashRefusesAreKeptBesideTheExport) {
    oldExport(out_, true);
    FaultyFileOps ops;
    ops.failKind = "moveToTrash";
    ExportBundle b(out_ + "/mix.wav", journal(), ops);
    ASSERT_TRUE(write(b, false, ops).ok());
    Tree expected = newExport(false);
    expected["mix_stems.old"] = "/";
    expected["mix_stems.old/d.wav"] = "old stem";
    EXPECT_EQ(treeOf(out_), expected) << show(treeOf(out_));

    // Nowhere to keep them either: they stay in the staging folder.
    oldExport(out_, true);
    FaultyFileOps stuck;
    stuck.failKind = "moveToTrash";
    stuck.before = [&](int, const QString& kind) {
        if (kind == "move" && stuck.log.last().contains(".old")) stuck.failAt = stuck.calls() - 1;
    };
    ExportBundle c(out_ + "/mix.wav", journal(), stuck);
    ASSERT_TRUE(write(c, false, stuck).ok());
    EXPECT_TRUE(QFile::exists(c.stagingDir() + "/mix_stems/d.wav"));
}

TEST_F(Bundle, DefaultDiscardMovesOldStemsToTheTrash) {
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir_.filePath("data")));
    oldExport(out_, true);
    ExportBundle b(out_ + "/mix.wav", journal());
    ASSERT_TRUE(write(b, false, FileOps::system()).ok());
    EXPECT_EQ(treeOf(out_), newExport(false));
    EXPECT_TRUE(QFile::exists(dir_.filePath("data/Trash/files/mix_stems/d.wav")));
    qunsetenv("XDG_DATA_HOME");
}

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
