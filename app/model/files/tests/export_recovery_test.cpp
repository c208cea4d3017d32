// An export cut off by a kill, settled by the next start from its journal:
// whole old or whole new at every step, and nothing of the editor's taken
// for the export's: not by a forged or stale entry, not beside a staging
// folder that is not the export's, not in a journal folder of other files.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>

#include "model/files/export_bundle.h"
#include "model/files/start_settle.h"
#include "model/files/tests/export_fixture.h"
#include "shell/core/file_lock.h"
#include "shell/core/settings.h"
#include "shell/core/tests/faulty_file_ops.h"
#include "shell/core/tests/test_files.h"

using namespace zuvo::app;

namespace {

QString exportLog() {
    QFile log(qEnvironmentVariable("ZUVO_LOG_FILE"));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

// Settles the journal by starts that are killed in turn, then by one that
// is not.
void settleByStarts(const QString& journal) {
    for (int j = 0;; ++j) {
        FaultyFileOps restart;
        restart.deadFrom = j;
        ExportBundle::recoverInterrupted(journal, restart);
        if (restart.calls() <= j) break;
    }
    ExportBundle::recoverInterrupted(journal);
}

// The editor's own export "song" and other files of theirs, in `dir`.
Tree editorsExport(const QString& dir) {
    writeFile(dir + "/song.wav", "the editor's song");
    writeFile(dir + "/song.json", "the editor's report");
    writeFile(dir + "/song_stems/voice.wav", "the editor's stem");
    writeFile(dir + "/notes.txt", "the editor's notes");
    return treeOf(dir);
}

} // namespace

using Recovery = BundleTest;

// A kill at any file operation of an export over an earlier one, then at any
// file operation of the settling that follows: once settled, the folder holds
// the whole old export or the whole new one, nothing hidden, no journal.
// A failure while placing, then a kill while undoing it, likewise.
TEST_F(Recovery, AKillAtAnyStepIsSettledWholeByTheNextStart) {
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir_.filePath("data")));
    for (bool newStems : {true, false}) {
        SCOPED_TRACE(newStems ? "new stems" : "no new stems");
        const auto fresh = [&] {
            clear();
            QDir(dir_.filePath("data")).removeRecursively();
            return oldExport(out_, true);
        };
        const auto settledWhole = [&](const Tree& before, const std::string& where) {
            settleByStarts(journal());
            const Tree after = treeOf(out_);
            EXPECT_TRUE(after == before || after == newExport(newStems)) << where << ": " << show(after);
            EXPECT_TRUE(entries(journal()).isEmpty()) << where;
            if (after == newExport(newStems) && !newStems) {
                EXPECT_TRUE(readAll(trash() + "/mix_stems/d.wav") == "old stem" ||
                            readAll(dir_.filePath("data/Trash/files/mix_stems/d.wav")) == "old stem")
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

TEST_F(Recovery, TheNextExportSettlesAKilledOneFirst) {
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
    EXPECT_TRUE(exportLog().contains("export întrerupt " + out_ +
                                     "/mix.wav: pachetul nou terminat; folderul temporar " +
                                     fileName(killed.stagingDir()) + " șters"));
}

// An export killed at any step; before the next start the editor replaces
// by hand every part then at the destination (a new WAV file, the report
// written over in place, a file added into the stems folder). The start
// takes none of them back or away: what the export had moved aside comes
// back beside them, nothing is hidden and the journal is settled.
TEST_F(Recovery, AStaleEntryLeavesWhatTheEditorPutInPlaceByHand) {
    FaultyFileOps counting;
    oldExport(out_, true);
    ASSERT_TRUE(write(*std::make_unique<ExportBundle>(bundle(counting)), true, counting).ok());
    for (int k = 0; k < counting.calls(); ++k) {
        const std::string where = "killed at " + counting.log[k].toStdString();
        clear();
        oldExport(out_, true);
        FaultyFileOps dying;
        dying.deadFrom = k;
        ExportBundle b = bundle(dying);
        (void)write(b, true, dying);

        Tree byHand;
        if (QFile::exists(out_ + "/mix.wav")) {
            QFile::remove(out_ + "/mix.wav");
            writeFile(out_ + "/mix.wav", "by hand: a new file");
            byHand["mix.wav"] = "by hand: a new file";
        }
        if (QFile::exists(out_ + "/mix.json")) {
            writeFile(out_ + "/mix.json", "by hand: written over in place");
            byHand["mix.json"] = "by hand: written over in place";
        }
        if (QFile::exists(out_ + "/mix_stems")) {
            writeFile(out_ + "/mix_stems/added.wav", "by hand: added");
            byHand["mix_stems/added.wav"] = "by hand: added";
        }
        settleByStarts(journal());

        const Tree after = treeOf(out_);
        for (const auto& [path, bytes] : byHand) {
            EXPECT_TRUE(after.count(path) && after.at(path) == bytes) << where << ": lost " << path.toStdString();
        }
        for (const auto& [path, bytes] : after) {
            EXPECT_FALSE(path.startsWith('.')) << where << ": hidden " << path.toStdString();
        }
        EXPECT_TRUE(entries(journal()).isEmpty()) << where;
        EXPECT_EQ(after.at("unrelated.txt"), "keep me") << where;
    }
}

// Entries that the export did not write, or whose folder is not the one it
// made: a staging folder that the editor made (empty or not), a link to a
// folder elsewhere, a file; entries of an earlier format. Nothing of the
// editor's is taken, moved, trashed or removed; an entry past its staging
// stays in the journal and is told.
TEST_F(Recovery, ForgedEntriesTouchNothingOfTheEditors) {
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir_.filePath("data")));
    const QString staging = out_ + "/.song.zuvo-export-deadbeef";
    const QString v1 = R"({"format":"zuvo.export-journal/1","phase":"%1","wav":"%2","tag":"deadbeef",)"
                       R"("report":true,"stems":true})";
    FileIdentity elsewhere;
    elsewhere.device = 1;
    elsewhere.inode = 1;
    elsewhere.kind = FileIdentity::Kind::folder;
    enum class At { emptyFolder, fullFolder, link, file }; // what is at the staging folder's name
    using enum At;
    const struct {
        const char* name;
        ExportJournalEntry::Phase phase;
        bool earlierFormat;
        At staging;
    } cases[] = {
        {"undoing, earlier format, empty folder", ExportJournalEntry::Phase::Undoing, true, emptyFolder},
        {"placing, earlier format, empty folder", ExportJournalEntry::Phase::Placing, true, emptyFolder},
        {"undoing, empty folder", ExportJournalEntry::Phase::Undoing, false, emptyFolder},
        {"placing, empty folder", ExportJournalEntry::Phase::Placing, false, emptyFolder},
        {"undoing, a link", ExportJournalEntry::Phase::Undoing, false, link},
        {"placing, a link", ExportJournalEntry::Phase::Placing, false, link},
        {"staging, a folder of the editor's", ExportJournalEntry::Phase::Staging, false, fullFolder},
        {"staging, a file", ExportJournalEntry::Phase::Staging, false, file},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        QDir(dir_.filePath("elsewhere")).removeRecursively();
        QDir(dir_.filePath("data")).removeRecursively();
        editorsExport(out_);
        writeFile(dir_.filePath("elsewhere/keep.wav"), "the editor's, elsewhere");
        switch (c.staging) {
        case emptyFolder:
            QDir().mkpath(staging);
            break;
        case fullFolder:
            writeFile(staging + "/new.wav", "the editor's, in a folder of that name");
            break;
        case link:
            ASSERT_TRUE(QFile::link(dir_.filePath("elsewhere"), staging));
            break;
        case file:
            writeFile(staging, "the editor's, a file of that name");
            break;
        }
        const Tree before = treeOf(out_);
        const Tree outside = treeOf(dir_.filePath("elsewhere"));
        ExportJournalEntry entry;
        entry.phase = c.phase;
        entry.wav = out_ + "/song.wav";
        entry.tag = "deadbeef";
        entry.report = entry.stems = true;
        if (c.phase != ExportJournalEntry::Phase::Staging) {
            entry.staging = entry.folder = elsewhere;
            entry.steps.assign(3, {elsewhere, std::nullopt, std::nullopt});
        }
        const QString phase = c.phase == ExportJournalEntry::Phase::Undoing ? "undoing" : "placing";
        writeFile(entry.fileIn(journal()), c.earlierFormat ? v1.arg(phase, entry.wav).toUtf8() : entry.encode());

        const auto unsettled = ExportBundle::recoverInterrupted(journal());
        EXPECT_EQ(treeOf(out_), before) << show(treeOf(out_));
        EXPECT_EQ(treeOf(dir_.filePath("elsewhere")), outside);
        EXPECT_FALSE(QDir(dir_.filePath("data/Trash")).exists());
        const bool kept = c.phase != ExportJournalEntry::Phase::Staging;
        EXPECT_EQ(entries(journal()).size(), kept ? 1 : 0);
        const std::vector<ExportBundle::Unsettled> told{{entry.wav, staging}};
        EXPECT_EQ(unsettled, kept ? told : std::vector<ExportBundle::Unsettled>());
    }
    EXPECT_TRUE(exportLog().contains(".song.zuvo-export-deadbeef nu este folderul făcut de export; nimic nu se "
                                     "șterge, intrarea rămâne în jurnal"));
    qunsetenv("XDG_DATA_HOME");
}

// An export that an earlier version cut off while placing, as it left it:
// the new WAV in place beside the old report and stems, the old WAV hidden
// in the staging folder, its entry without the identities this version
// needs. Nothing is moved or removed, the entry stays for every start, and
// each start tells where the export and its hidden folder are, until the
// hidden folder is gone.
TEST_F(Recovery, AnEntryOfAnEarlierVersionKeepsItsHalfDoneExportAndIsTold) {
    const QString staging = out_ + "/.mix.zuvo-export-0badcafe";
    const struct {
        const char* name;
        const char* entry;
    } cases[] = {
        {"first format, placing",
         R"({"format":"zuvo.export-journal/1","phase":"placing","wav":"%1","tag":"0badcafe","report":true,)"
         R"("stems":true})"},
        {"second format, undoing",
         R"({"format":"zuvo.export-journal/2","phase":"undoing","wav":"%1","tag":"0badcafe","report":true,)"
         R"("stems":true,"staging":{"inode":%2,"kind":"folder","size":0,"mtime_ns":0,"contents":""},"steps":[)"
         R"({"fresh":null,"old":null},{"fresh":null,"old":null},{"fresh":null,"old":null}]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        oldExport(out_, true);
        writeFile(staging + "/new.json", "new report");
        writeFile(staging + "/new_stems/d.wav", "new stem");
        ASSERT_TRUE(QFile::rename(out_ + "/mix.wav", staging + "/backup_0_mix.wav"));
        writeFile(out_ + "/mix.wav", "new wav");
        const QByteArray entry = QString(c.entry)
                                     .replace("%1", out_ + "/mix.wav")
                                     .replace("%2", QString::number(identityOf(staging)->inode))
                                     .toUtf8();
        const QString file = journal() + "/export-0badcafe.json";
        writeFile(file, entry);
        const Tree before = treeOf(out_);

        for (int start = 0; start < 2; ++start) {
            const auto unsettled = ExportBundle::recoverInterrupted(journal());
            EXPECT_EQ(unsettled, (std::vector<ExportBundle::Unsettled>{{out_ + "/mix.wav", staging}}));
            EXPECT_EQ(treeOf(out_), before) << show(treeOf(out_));
            EXPECT_EQ(readAll(file), entry);
        }
        // The editor has put the parts in order and removed the hidden folder.
        ASSERT_TRUE(QDir(staging).removeRecursively());
        EXPECT_TRUE(ExportBundle::recoverInterrupted(journal()).empty());
        EXPECT_TRUE(entries(journal()).isEmpty());
    }
}

// A start's settling tells the window of the exports it leaves where they
// stand: whether a mix is at the export's name and, under it, which file of
// its hidden folder is the new mix and which the old, as the disk has them;
// a start that does not own the support folder settles nothing and tells
// nothing.
TEST_F(Recovery, TheOwnersStartTellsOfTheExportsItLeaves) {
    const QString support = dir_.filePath("support");
    const QString entry = exportJournalDir(support) + "/export-0badcafe.json";
    const QString wav = out_ + "/mix.wav";
    const QString hidden = ".mix.zuvo-export-0badcafe";
    const Settings settings(dir_.filePath("ZUVO.json"));
    FileLock owner(support + "/owner.lock");
    const struct {
        const char* name;
        QStringList files; // in the export's folder
        std::vector<Notice> told;
    } cases[] = {
        {"the old mix moved aside, the new one still hidden",
         {hidden + "/new.wav", hidden + "/backup_0_mix.wav", hidden + "/new_stems/d.wav"},
         {{K::exportUnsettledNoMix, wav},
          {K::exportUnsettledNew, hidden + "/new.wav"},
          {K::exportUnsettledOld, hidden + "/backup_0_mix.wav"}}},
        {"the new mix placed",
         {"mix.wav", hidden + "/backup_0_mix.wav"},
         {{K::exportUnsettledAt, wav}, {K::exportUnsettledOld, hidden + "/backup_0_mix.wav"}}},
        {"neither mix", {hidden + "/new.json"}, {{K::exportUnsettledNoMix, wav}, {K::exportUnsettledFolder, hidden}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        writeFile(entry, R"({"format":"zuvo.export-journal/1","phase":"placing","wav":")" + QFile::encodeName(wav) +
                             R"(","tag":"0badcafe","report":true,"stems":true})");
        for (const QString& file : c.files) writeFile(out_ + "/" + file, "a part");
        EXPECT_FALSE(settleAtStart(owner, support, dir_.filePath("work"), settings).notice());
        ASSERT_EQ(owner.takeExclusive(), FileLock::State::held);
        Notice at = c.told.front();
        at.more.assign(c.told.begin() + 1, c.told.end());
        for (int start = 0; start < 2; ++start) {
            const StartSettled settled = settleAtStart(owner, support, dir_.filePath("work"), settings);
            EXPECT_EQ(settled.notice(), (Notice{K::exportUnsettled, QString(), {at}}));
            EXPECT_TRUE(QFileInfo::exists(entry));
        }
        owner.release();
    }
}

// An export cut off while placing or while undoing a failed placing; then
// its destination folder is renamed, with or without a new folder under
// its old name. The staging folder is not where it was: nothing is
// settled, taken or removed, and the start tells where the export was. Once
// the folder is back under its name, the next start settles it whole.
TEST_F(Recovery, AStagingFolderNoLongerWhereItWasKeepsItsEntryUntilItIsBack) {
    const QString moved = dir_.filePath("moved");
    for (bool undoing : {false, true}) {
        for (bool newFolder : {false, true}) {
            SCOPED_TRACE(std::string(undoing ? "undoing" : "placing") + (newFolder ? ", a new folder" : ""));
            clear();
            QDir(moved).removeRecursively();
            const Tree old = oldExport(out_, true);
            FaultyFileOps dying;
            dying.before = [&](int index, const QString& kind) {
                if (kind != "move" || dying.deadFrom) return;
                if (!undoing && dying.log.last().contains("new.json ->")) dying.deadFrom = index;
                if (undoing && dying.failAt && index > *dying.failAt) dying.deadFrom = index;
                if (undoing && !dying.failAt && dying.log.last().contains("new.json ->")) dying.failAt = index;
            };
            ExportBundle killed = bundle(dying);
            EXPECT_FALSE(write(killed, true, dying).ok());
            ASSERT_TRUE(QFileInfo::exists(killed.stagingDir()));

            ASSERT_TRUE(QDir().rename(out_, moved));
            if (newFolder) writeFile(out_ + "/notes.txt", "the editor's new folder");
            const Tree here = treeOf(out_);
            const Tree there = treeOf(moved);
            const auto unsettled = ExportBundle::recoverInterrupted(journal());
            EXPECT_EQ(unsettled, (std::vector<ExportBundle::Unsettled>{{out_ + "/mix.wav", killed.stagingDir()}}));
            EXPECT_EQ(StartSettled{unsettled}.notice()->more,
                      (std::vector<Notice>{{K::exportUnsettledNoMix,
                                            out_ + "/mix.wav",
                                            {{K::exportUnsettledFolderGone, fileName(killed.stagingDir())}}}}));
            EXPECT_EQ(treeOf(out_), here);
            EXPECT_EQ(treeOf(moved), there);
            EXPECT_EQ(entries(journal()).size(), 1);

            QDir(out_).removeRecursively();
            ASSERT_TRUE(QDir().rename(moved, out_));
            EXPECT_TRUE(ExportBundle::recoverInterrupted(journal()).empty());
            EXPECT_EQ(treeOf(out_), undoing ? old : newExport(true)) << show(treeOf(out_));
            EXPECT_TRUE(entries(journal()).isEmpty());
        }
    }
}

// An export's undo cut off by a kill; before the next start the editor
// puts a file of their own where the new WAV was placed, with its size and
// modification time (cp -p over it in place, or removed and written anew).
// The start takes nothing of theirs back: their file stays, the old WAV
// comes back beside it.
TEST_F(Recovery, AnUndoLeavesAFileTheEditorPutInPlaceWithTheSameSizeAndTime) {
    for (bool inPlace : {true, false}) {
        SCOPED_TRACE(inPlace ? "written over in place" : "removed and written anew");
        clear();
        oldExport(out_, false);
        FaultyFileOps dying;
        dying.before = [&](int index, const QString& kind) {
            if (kind != "move" || dying.deadFrom) return;
            if (dying.failAt && index > *dying.failAt) dying.deadFrom = index;
            if (!dying.failAt && dying.log.last().contains("new.json ->")) dying.failAt = index;
        };
        ExportBundle killed = bundle(dying);
        EXPECT_FALSE(write(killed, false, dying).ok());
        const QString wav = out_ + "/mix.wav";
        ASSERT_EQ(readAll(wav), render_.mixBytes);

        const QByteArray theirs(render_.mixBytes.size(), 'E');
        const QByteArray path = QFile::encodeName(wav);
        struct stat placed {};
        ASSERT_EQ(::stat(path.constData(), &placed), 0);
        if (!inPlace) {
            ASSERT_TRUE(QFile::remove(wav));
        }
        QFile f(wav);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(theirs);
        f.close();
        const struct timespec times[2] = {placed.st_atim, placed.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);

        EXPECT_TRUE(ExportBundle::recoverInterrupted(journal()).empty());
        EXPECT_EQ(readAll(wav), theirs);
        EXPECT_EQ(readAll(wav + ".old"), "old wav");
        EXPECT_EQ(readAll(out_ + "/mix.json"), "old json");
        EXPECT_FALSE(QFileInfo::exists(killed.stagingDir()));
        EXPECT_TRUE(entries(journal()).isEmpty());
    }
}

// Only regular files named "export-<8 hexadecimal digits>.json" directly in
// a real journal folder are entries: other JSON, links, folders and other
// names there stay, and a journal folder that is a link is neither read nor
// written (the export is refused).
TEST_F(Recovery, TheJournalReadsOnlyItsOwnEntries) {
    const Tree theirs = editorsExport(out_);
    const QString other = dir_.filePath("support-of-the-editor");
    writeFile(other + "/settings.json", "{}");
    writeFile(other + "/export-0123abcd.json", "the editor's, named as an entry");
    writeFile(journal() + "/notes.json", "the editor's");
    writeFile(journal() + "/export-DEADBEEF.json", "the editor's");
    writeFile(journal() + "/export-0badf00d.json/inside.json", "the editor's");
    writeFile(journal() + "/.export-0123abcd.json.zuvo-tmp-ABCDEF", "the editor's");
    ASSERT_TRUE(QFile::link(other + "/export-0123abcd.json", journal() + "/export-0123abcd.json"));
    Tree expected = treeOf(journal());
    // Entries of its own that it cannot read, and a cut-off write, go.
    writeFile(journal() + "/export-00000001.json", "[]");
    ExportJournalEntry renamed;
    renamed.wav = out_ + "/song.wav";
    renamed.tag = "00000003";
    writeFile(journal() + "/export-00000002.json", renamed.encode());
    writeFile(journal() + "/.export-00000004.json.zuvo-tmp-0a1b2c", "{");
    const Tree outside = treeOf(other);

    ExportBundle::recoverInterrupted(journal());
    EXPECT_EQ(treeOf(journal()), expected) << show(treeOf(journal()));
    EXPECT_EQ(treeOf(other), outside);
    EXPECT_EQ(treeOf(out_), theirs);

    // The journal folder a link to the editor's folder.
    QDir(journal()).removeRecursively();
    ASSERT_TRUE(QFile::link(other, journal()));
    ExportBundle::recoverInterrupted(journal());
    EXPECT_EQ(treeOf(other), outside);
    oldExport(out_, true);
    const Tree before = treeOf(out_);
    ExportBundle b = bundle();
    const ExportStatus done = write(b, true, FileOps::system());
    ASSERT_FALSE(done.ok());
    EXPECT_TRUE(done.error().text.contains("nu este un folder")) << done.error().text.toStdString();
    EXPECT_EQ(treeOf(out_), before);
    EXPECT_EQ(treeOf(other), outside);
}

TEST(ExportJournal, EntriesDecodeWhatTheyEncodeAndRefuseTheRest) {
    FileIdentity folder;
    folder.device = 0x803;
    folder.inode = 42;
    folder.kind = FileIdentity::Kind::folder;
    folder.mtimeNs = 7;
    folder.contents = "00ff";
    FileIdentity file;
    file.inode = qint64(0xfedcba9876543210ull);
    file.kind = FileIdentity::Kind::file;
    file.size = 123;
    file.ctimeNs = 9;
    file.birthNs = 5;
    const ExportJournalEntry placing{
        ExportJournalEntry::Phase::Placing,
        "/out/mix.wav",
        "0123abcd",
        true,
        false,
        folder,
        folder,
        {{file, std::nullopt, file}, {std::nullopt, file, std::nullopt}, {folder, folder, folder}}};
    EXPECT_EQ(ExportJournalEntry::decode(placing.encode()).value(), placing);
    EXPECT_EQ(placing.fileIn("/j"), "/j/export-0123abcd.json");
    ExportJournalEntry staging;
    staging.wav = "/out/mix.wav";
    staging.tag = "0123abcd";
    EXPECT_EQ(ExportJournalEntry::decode(staging.encode()).value(), staging);

    const auto edited = [](ExportJournalEntry e, auto change) {
        change(e);
        return e.encode();
    };
    const QByteArray refused[] = {
        edited(placing, [](auto& e) { e.wav = "out/mix.wav"; }),
        edited(placing, [](auto& e) { e.tag = "../../x"; }),
        edited(placing, [](auto& e) { e.tag = QStringLiteral("0123abc\u0663"); }), // a digit of another script
        edited(placing, [](auto& e) { e.staging.reset(); }),
        edited(placing, [](auto& e) { e.folder.reset(); }),
        edited(placing, [](auto& e) { e.steps.pop_back(); }),
        edited(placing,
               [](auto& e) {
                   e.phase = ExportJournalEntry::Phase::Undoing;
                   e.steps.clear();
               }),
        QByteArray(R"({"format":"zuvo.export-journal/1","phase":"staging","wav":"/out/mix.wav",)"
                   R"("tag":"0123abcd","report":true,"stems":false})"),
        QByteArray("[]"),
    };
    for (const QByteArray& bytes : refused) EXPECT_FALSE(ExportJournalEntry::decode(bytes)) << bytes.constData();
}
