// The start's sweep of the temporaries recorded in the editor's folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include "model/files/identity_json.h"
#include "model/files/leftovers.h"
#include "model/files/render_folders.h"
#include "model/files/start_settle.h"
#include "model/files/temp_records.h"
#include "model/files/tests/sweep_checks.h"
#include "shell/core/atomic_file.h"
#include "shell/core/file_lock.h"
#include "shell/core/log.h"
#include "shell/core/settings.h"
#include "shell/core/tests/faulty_file_ops.h"
#include "shell/core/tests/small_disk.h"
#include "shell/core/tests/test_files.h"

using namespace zuvo::app;
using namespace zuvo::app::test;

namespace {

// A temporary as the application makes one in `path`: recorded, made, its
// identity recorded; the records' removal fails, as a kill leaves them.
void madeAndKilled(const QString& records, const QString& path, const QByteArray& bytes = "t") {
    QDir().mkpath(parentDir(path));
    FaultyFileOps killed;
    killed.failKind = "removeFile";
    auto record = TempRecords(records, killed).record(path);
    ASSERT_TRUE(record.ok());
    writeFile(path, bytes);
    ASSERT_TRUE(record->made(*identityOf(path)).ok());
}

} // namespace

// Temporaries that a killed process recorded in the editor's folders: the
// next start removes each that is still the very file made, whatever grew
// into it since, and nothing else: not a file the editor put under its name
// (even with its size and time), not one reached through a link the editor
// has since pointed at another folder, not a folder, not one that was never
// recorded as made (its record stays, and the log says so once). A record
// whose folder is not there stays for a later start.
TEST(Leftovers, TheStartRemovesOnlyTheVeryTemporariesItRecorded) {
    QTemporaryDir dir;
    const QString support = dir.filePath("support");
    const QString records = TempRecords::dirIn(support);
    const QString projects = dir.filePath("projects");
    writeFile(projects + "/film.zuvo", "the project");
    writeFile(projects + "/.film.zuvo.zuvo-tmp-0a1b2c", "the editor's, named as a temporary");
    writeFile(records + "/notes.json", "the editor's, in the records' folder");
    writeFile(records + "/temp-00000000000000ff.json", "not a record");

    const QString grown = projects + "/.film.zuvo.zuvo-tmp-d4e5f6";
    madeAndKilled(records, grown);
    QFile more(grown);
    ASSERT_TRUE(more.open(QIODevice::Append));
    more.write(QByteArray(500, 'g'));
    more.close();

    const QString replaced = projects + "/.film.zuvo.zuvo-tmp-aaaaaa";
    madeAndKilled(records, replaced, QByteArray(100, 't'));
    struct stat made {};
    ASSERT_EQ(::stat(QFile::encodeName(replaced).constData(), &made), 0);
    ASSERT_TRUE(QFile::remove(replaced));
    writeFile(replaced, QByteArray(100, 'E'));
    const struct timespec times[2] = {made.st_atim, made.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(replaced).constData(), times, 0), 0);

    // Made through a link; the editor then copies the folder and points the
    // link at the copy.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("first")));
    ASSERT_TRUE(QFile::link(dir.filePath("first"), dir.filePath("linked")));
    madeAndKilled(records, dir.filePath("linked/.take.wav.zuvo-tmp-bbbbbb"));
    ASSERT_EQ(::system(("cp -a '" + dir.filePath("first") + "' '" + dir.filePath("copy") + "'").toUtf8().constData()),
              0);
    ASSERT_TRUE(QFile::remove(dir.filePath("linked")));
    ASSERT_TRUE(QFile::link(dir.filePath("copy"), dir.filePath("linked")));

    // Recorded, then made without its identity recorded (a kill in between),
    // and recorded by an earlier version by its path alone.
    const QString unproven = projects + "/.film.zuvo.zuvo-tmp-cccccc";
    {
        FaultyFileOps killed;
        killed.failKind = "removeFile";
        ASSERT_TRUE(TempRecords(records, killed).record(unproven).ok());
        writeFile(unproven, "t");
    }
    const QString earlier = projects + "/.film.zuvo.zuvo-tmp-dddddd";
    writeFile(earlier, "t");
    writeFile(records + "/temp-00000000000000aa.json",
              R"({"format":"zuvo.temporary/1","path":")" + QFile::encodeName(earlier) + R"("})");

    // The editor's folder, recorded as a temporary with its true identity
    // (its device, inode and times are there for anyone to read).
    const QString footage = projects + "/footage";
    writeFile(footage + "/day 1/take.wav", "the editor's");
    {
        FaultyFileOps killed;
        killed.failKind = "removeFile";
        auto record = TempRecords(records, killed).record(footage);
        ASSERT_TRUE(record.ok());
        ASSERT_TRUE(record->made(*identityOf(footage)).ok());
    }

    // On a disk that is not mounted at the start.
    const QString away = dir.filePath("disk/project");
    madeAndKilled(records, away + "/.cut.zuvo.zuvo-tmp-eeeeee");
    ASSERT_TRUE(QDir().rename(dir.filePath("disk"), dir.filePath("unmounted")));

    Tree expected = treeOf(projects);
    expected.erase(QDir(projects).relativeFilePath(grown));
    const Tree copy = treeOf(dir.filePath("copy"));
    FileLock owner(support + "/owner.lock");
    ASSERT_EQ(owner.takeExclusive(), State::held);
    settle(owner, support, dir.filePath("work"));
    EXPECT_EQ(treeOf(projects), expected);
    EXPECT_EQ(treeOf(dir.filePath("copy")), copy);
    EXPECT_TRUE(entries(dir.filePath("first")).isEmpty());
    // The unproven ones stay on record, beside the list of those told.
    EXPECT_EQ(entries(records).size(), 5) << entries(records).join(" ").toStdString();
    const QString log = sweepLogText();
    const QString notMade = "temporare înregistrate care nu mai sunt fișierele făcute de aplicație";
    const QString unprovable = "temporare înregistrate care nu se pot dovedi făcute de aplicație";
    for (const auto& [left, why] : {std::pair(replaced, notMade), std::pair(footage, notMade),
                                    std::pair(unproven, unprovable), std::pair(earlier, unprovable)})
        EXPECT_TRUE(saidOnOneLine(log, why, left)) << left.toStdString();
    EXPECT_TRUE(saidOnOneLine(log, "temporare înregistrate ale căror foldere nu sunt disponibile", away));

    ASSERT_TRUE(QDir().rename(dir.filePath("unmounted"), dir.filePath("disk")));
    settle(owner, support, dir.filePath("work"));
    EXPECT_TRUE(entries(away).isEmpty());
    EXPECT_EQ(entries(records).size(), 4) << entries(records).join(" ").toStdString();
    EXPECT_TRUE(entries(records).contains("notes.json"));
    for (const QString& left : {unproven, earlier}) {
        EXPECT_TRUE(QFile::exists(left));
        EXPECT_EQ(sweepLogText().count(left), 1) << "told once: " << left.toStdString();
    }
    // Once the editor removes them, their records go.
    for (const QString& left : {unproven, earlier}) ASSERT_TRUE(QFile::remove(left));
    settle(owner, support, dir.filePath("work"));
    EXPECT_EQ(entries(records), QStringList{"notes.json"});

    // A records' folder that is a link is not read.
    madeAndKilled(records, grown);
    ASSERT_TRUE(QDir().rename(records, dir.filePath("elsewhere")));
    ASSERT_TRUE(QFile::link(dir.filePath("elsewhere"), records));
    settle(owner, support, dir.filePath("work"));
    EXPECT_TRUE(QFile::exists(grown));
    EXPECT_EQ(entries(dir.filePath("elsewhere")).size(), 2);
}

namespace {

// Identities as a file system gives them that keeps no birth times, or on a
// disk mounted again on another device number, for as long as this lives.
struct IdentitiesSeen {
    IdentitiesSeen(bool birth, qint64 deviceMoved = 0) {
        viewIdentitiesAs([=](FileIdentity& id) {
            if (!birth) id.birthNs = 0;
            id.device += deviceMoved;
        });
    }
    ~IdentitiesSeen() { viewIdentitiesAs({}); }
};

// Save Project's write of `target`, with its temporary recorded in
// `records`, killed at the rename: its temporary and the record are left.
// The temporary's path.
QString saveKilledAtItsRename(const QString& records, const QString& target, bool nameless) {
    FaultyFileOps ops;
    ops.namelessFiles = nameless;
    ops.before = [&](int index, const QString& kind) {
        if (kind == "replace" && ops.log.last().endsWith(target)) ops.deadFrom = index;
    };
    TempRecords witness(records, ops);
    EXPECT_FALSE(writeFileAtomically(ops, target, QByteArray(4000, 'p'), Flush::disk, &witness).ok());
    for (const QString& name : entries(parentDir(target)))
        if (hiddenTempTarget(name) == fileName(target)) return parentDir(target) + "/" + name;
    ADD_FAILURE() << "no temporary left";
    return {};
}

} // namespace

// Save Project killed at its rename leaves its temporary (the whole
// project): the next start removes it on every file system, also where
// files cannot be made without a name or no birth time is kept, since its
// identity is recorded once its bytes are written.
TEST(Leftovers, AKilledSavesTemporaryGoesAtTheNextStartWhateverTheFileSystemKeeps) {
    const struct {
        const char* name;
        bool nameless; // files without a name
        bool birth;    // birth times
    } cases[] = {
        {"nameless files and birth times", true, true},
        {"no nameless files", false, true},
        {"no birth times", true, false},
        {"neither", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString support = dir.filePath("support");
        const QString records = TempRecords::dirIn(support);
        writeFile(dir.filePath("projects/film.zuvo"), "the old project");
        const IdentitiesSeen seen(c.birth);
        const QString temp = saveKilledAtItsRename(records, dir.filePath("projects/film.zuvo"), c.nameless);
        ASSERT_TRUE(QFile::exists(temp));
        ASSERT_EQ(entries(records).size(), 1);
        FileLock owner(support + "/owner.lock");
        ASSERT_EQ(owner.takeExclusive(), State::held);
        settle(owner, support, dir.filePath("work"));
        EXPECT_EQ(entries(dir.filePath("projects")), QStringList{"film.zuvo"});
        EXPECT_TRUE(entries(records).isEmpty());
    }
}

// A video's extraction killed before its partial file took the target's
// name: the file grew after it was made, and is whole once its bytes are
// written; the next start removes it, with or without birth times.
TEST(Leftovers, AKilledExtractionsPartialFileGoesAtTheNextStartWithOrWithoutBirthTimes) {
    for (const bool birth : {true, false}) {
        SCOPED_TRACE(birth ? "birth times" : "no birth times");
        QTemporaryDir dir;
        const QString support = dir.filePath("support");
        const QString records = TempRecords::dirIn(support);
        const QString partial = dir.filePath("takes/.clip.wav.zuvo-tmp-0a1b2c");
        ASSERT_TRUE(QDir().mkpath(dir.filePath("takes")));
        const IdentitiesSeen seen(birth);
        {
            FaultyFileOps killed;
            killed.failKind = "removeFile";
            auto record = TempRecords(records, killed).record(partial);
            ASSERT_TRUE(record.ok());
            QFile file(partial);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::NewOnly));
            ASSERT_TRUE(record->identify(file.handle(), false).ok());
            file.write(QByteArray(48000, 's'));
            ASSERT_TRUE(file.flush());
            ASSERT_TRUE(record->identify(file.handle(), true).ok());
        }
        FileLock owner(support + "/owner.lock");
        ASSERT_EQ(owner.takeExclusive(), State::held);
        settle(owner, support, dir.filePath("work"));
        EXPECT_FALSE(QFile::exists(partial));
        EXPECT_TRUE(entries(records).isEmpty());
    }
}

// The disk of a killed save's temporary mounted again on another device
// number: it stays, and so does its record, until a start can tell, and
// the log says so once. Without birth times, an editor's file made on the
// reused inode of one, with its size and modification time, is not taken
// for it.
TEST(Leftovers, AKilledSavesTemporaryThatCannotBeProvenStaysOnRecordAndNothingElseIsTakenForIt) {
    QTemporaryDir dir;
    const QString support = dir.filePath("support");
    const QString records = TempRecords::dirIn(support);
    const QString projects = dir.filePath("projects");
    writeFile(projects + "/film.zuvo", "the old project");
    FileLock owner(support + "/owner.lock");
    ASSERT_TRUE(QDir().mkpath(support));
    ASSERT_EQ(owner.takeExclusive(), State::held);

    // Its disk mounted again on another device number, twice; then back.
    const QString temp = saveKilledAtItsRename(records, projects + "/film.zuvo", false);
    const qsizetype logged = sweepLogText().size();
    for (int start = 0; start < 2; ++start) {
        const IdentitiesSeen elsewhere(true, 7);
        settle(owner, support, dir.filePath("work"));
        EXPECT_TRUE(QFile::exists(temp));
        EXPECT_EQ(entries(records).size(), 2) << "its record, and the list of those told";
    }
    EXPECT_EQ(sweepLogText().mid(logged).count(temp), 1) << "said once";
    settle(owner, support, dir.filePath("work"));
    EXPECT_FALSE(QFile::exists(temp));
    EXPECT_TRUE(entries(records).isEmpty());

    // Without birth times: the editor's file made on the temporary's inode
    // with its size and modification time (an inode number is reused).
    const IdentitiesSeen noBirth(false);
    const QString reused = saveKilledAtItsRename(records, projects + "/film.zuvo", false);
    struct stat made {};
    ASSERT_EQ(::stat(QFile::encodeName(reused).constData(), &made), 0);
    ASSERT_TRUE(QFile::remove(reused));
    writeFile(reused, QByteArray(4000, 'E'));
    const struct timespec times[2] = {made.st_atim, made.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(reused).constData(), times, 0), 0);
    const qint64 editorsInode = identityOf(reused)->inode;
    const auto inode = qint64(made.st_ino);
    viewIdentitiesAs([=](FileIdentity& id) {
        id.birthNs = 0;
        if (id.inode == editorsInode) id.inode = inode;
    });
    settle(owner, support, dir.filePath("work"));
    EXPECT_EQ(readAll(reused), QByteArray(4000, 'E'));
}

// A flood of records whose folders are on disks not mounted (thousands of
// kills while saving to an external disk, or records copied in): each
// folder is looked for once at a start, not once a record, and the log
// gets one line for them all, naming the first few, at every start.
TEST(Leftovers, AFloodOfRecordsOfADiskNotMountedIsOneLookAndOneLine) {
    QTemporaryDir dir;
    const QString records = TempRecords::dirIn(dir.filePath("support"));
    const QString disk = dir.filePath("media/disk");
    constexpr int kRecords = 1000;
    for (int i = 0; i < kRecords; ++i)
        madeAndKilled(records,
                      disk + QStringLiteral("/film %1/.cut.zuvo.zuvo-tmp-%2").arg(i % 3).arg(i, 6, 16, QChar('0')));
    ASSERT_TRUE(QDir(dir.filePath("media")).removeRecursively()); // unmounted
    FaultyFileOps ops;
    QStringList opened;
    ops.opening = [&](const QString& path) {
        if (path.startsWith(dir.filePath("media"))) opened << path;
    };
    const qsizetype logged = sweepLogText().size();
    for (int start = 0; start < 2; ++start) (void)TempRecords(records, ops).sweep();
    const QStringList lines = sweepLogText().mid(logged).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    for (const QString& line : lines) {
        EXPECT_TRUE(line.contains("temporare înregistrate ale căror foldere nu sunt disponibile"))
            << line.toStdString();
        EXPECT_TRUE(line.contains(QStringLiteral("(%1 în total)").arg(kRecords))) << line.toStdString();
    }
    EXPECT_EQ(opened.size(), 2 * 3) << opened.join(' ').toStdString(); // a folder once a start
    EXPECT_EQ(entries(records).size(), kRecords);
}

// A flood of records whose temporaries are there but whose identity was
// never recorded (saves killed early, over and over, where no birth time is
// kept), in a few folders or in more than a start could hold open at once:
// each start opens each of their folders once, not once a record, and
// rewrites none of them. They stay with their temporaries, and the log says
// so in one line at the first start that finds them, and not again.
TEST(Leftovers, AFloodOfUnprovenRecordsIsOneOpenAFolderAndToldOnce) {
    for (const int kFolders : {3, 300}) {
        SCOPED_TRACE(kFolders);
        QTemporaryDir dir;
        const QString root = QFileInfo(dir.path()).canonicalFilePath();
        const QString records = TempRecords::dirIn(root + "/support");
        constexpr int kRecords = 600;
        QStringList folders;
        for (int i = 0; i < kFolders; ++i) folders << root + QStringLiteral("/film %1").arg(i);
        for (int i = 0; i < kRecords; ++i) {
            const QString& folder = folders[i % kFolders];
            const QString temp = folder + QStringLiteral("/.cut.zuvo.zuvo-tmp-%1").arg(i, 6, 16, QChar('0'));
            QDir().mkpath(folder);
            FaultyFileOps killed;
            killed.failKind = "removeFile";
            ASSERT_TRUE(TempRecords(records, killed).record(temp).ok());
            writeFile(temp, "t");
        }
        const Tree before = treeOf(root);
        FaultyFileOps ops;
        const QSet<QString> named(folders.begin(), folders.end());
        QStringList opened;
        ops.opening = [&](const QString& path) {
            if (named.contains(path)) opened << path;
        };
        const qsizetype logged = sweepLogText().size();
        for (int start = 0; start < 3; ++start) (void)TempRecords(records, ops).sweep();
        const QStringList lines = sweepLogText().mid(logged).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines[0].contains("temporare înregistrate care nu se pot dovedi făcute de aplicație"))
            << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains(QStringLiteral("(%1 în total)").arg(kRecords))) << lines[0].toStdString();
        EXPECT_EQ(opened.size(), 3 * kFolders) << "a folder once a start";
        EXPECT_EQ(ops.log.filter("writeNew").size(), 1) << ops.log.join('\n').toStdString();
        Tree after = treeOf(root);
        after.erase("support/temporaries/told.json");
        EXPECT_TRUE(after == before) << "a record or a temporary changed";
    }
}

// The start settles the temporaries' records while the session opens: only
// those there when it began, never one the session makes meanwhile, and
// all of them once it is waited for. Stopped (the application quits first),
// a sweep leaves what it has not settled as it was: the temporaries and
// their records, and those told as unproven still told, not told again.
TEST(Leftovers, RecordsSettledWhileTheSessionOpensAreThoseThereBeforeIt) {
    QTemporaryDir dir;
    const QString support = dir.filePath("support");
    const QString records = TempRecords::dirIn(support);
    const QString projects = dir.filePath("projects");
    const QString killed = projects + "/.film.zuvo.zuvo-tmp-aaaaaa";
    const QString unproven = projects + "/.cut.zuvo.zuvo-tmp-bbbbbb";
    madeAndKilled(records, killed);
    {
        FaultyFileOps killedEarly;
        killedEarly.failKind = "removeFile";
        ASSERT_TRUE(TempRecords(records, killedEarly).record(unproven).ok());
        writeFile(unproven, "t");
    }
    FileLock owner(support + "/owner.lock");
    ASSERT_EQ(owner.takeExclusive(), State::held);
    const Settings settings(support + "/config/ZUVO.json");
    const QString saving = projects + "/.take.zuvo.zuvo-tmp-cccccc";
    {
        const StartSettled settled = settleAtStart(owner, support, dir.filePath("work"), settings, Records::meanwhile);
        // A save of the session's own, its record there until it is done.
        madeAndKilled(records, saving);
        ASSERT_TRUE(settled.records);
        settled.records->wait();
    }
    EXPECT_FALSE(QFile::exists(killed));
    EXPECT_TRUE(QFile::exists(saving));
    EXPECT_TRUE(QFile::exists(unproven));
    EXPECT_EQ(entries(records).size(), 3) << "the save's, the unproven one's and the list of those told";

    const QString left = projects + "/.film.zuvo.zuvo-tmp-dddddd";
    madeAndKilled(records, left);
    const Tree before = treeOf(dir.path());
    const qsizetype logged = sweepLogText().size();
    const std::atomic<bool> stop = true;
    EXPECT_EQ(TempRecords(records).listed().run(stop, *QThreadPool::globalInstance()).items, 0);
    EXPECT_TRUE(treeOf(dir.path()) == before) << "a record or a temporary changed";
    (void)TempRecords(records).sweep();
    EXPECT_FALSE(QFile::exists(left));
    EXPECT_FALSE(QFile::exists(saving));
    EXPECT_FALSE(sweepLogText().mid(logged).contains(unproven)) << "told once";
}

// A quit while the records are settled, as the sweep opens the second of
// two folders the records name: the first folder is settled, the other is
// left as it was, its temporary and its record, for the next start, which
// settles it.
TEST(Leftovers, AQuitWhileTheRecordsAreSettledLeavesTheRestForTheNextStart) {
    QTemporaryDir dir;
    const QString records = TempRecords::dirIn(dir.filePath("support"));
    const QStringList made{dir.filePath("a/.film.zuvo.zuvo-tmp-aaaaaa"), dir.filePath("b/.cut.zuvo.zuvo-tmp-bbbbbb")};
    for (const QString& path : made) madeAndKilled(records, path);
    std::atomic<bool> stop = false;
    FaultyFileOps ops;
    int opened = 0;
    ops.opening = [&](const QString& path) {
        if ((path == parentDir(made[0]) || path == parentDir(made[1])) && ++opened == 2) stop = true;
    };
    EXPECT_EQ(TempRecords(records, ops).listed().run(stop, *QThreadPool::globalInstance()).items, 1);
    const auto left = std::count_if(made.begin(), made.end(), [](const QString& p) { return QFile::exists(p); });
    EXPECT_EQ(left, 1) << "one folder settled, the other left";
    EXPECT_EQ(entries(records).size(), 1) << "the record of the one left";

    EXPECT_EQ(TempRecords(records).sweep().items, 1);
    for (const QString& path : made) EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
}
