// The start's sweep of what killed processes left: render folders by their
// marks and locks, and the temporaries recorded in the editor's folders.
#include <gtest/gtest.h>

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

// A support folder as a killed process leaves it.
struct Left {
    QTemporaryDir dir;
    QString support = dir.filePath("support");
    QString work = dir.filePath("work");

    Left() {
        writeFile(support + "/Imported/.1a2b3c4d_take.wav.partial.wav", QByteArray(1000, 'p'));
        writeFile(support + "/Imported/.rs_0123456789ab_s2.wav.partial.wav", "p");
        writeFile(support + "/Imported/.rs_0123456789ab.json.zuvo-tmp-0a1b2c", "{");
        writeFile(support + "/Imported/1a2b3c4d_take.wav", "a finished copy");
        writeFile(support + "/Imported/rs_0123456789ab.json", "{}");
        writeFile(support + "/Imported/.partial.wav", "not a copy's name");
        writeFile(support + "/.session.zuvo.zuvo-tmp-abcdef", "{");
        writeFile(support + "/.rolemaps.json.zuvo-tmp-ABCDEF", "not our digits");
        writeFile(support + "/session.zuvo", "{}");
        ::mkfifo(QFile::encodeName(support + "/Imported/.fifo.wav.partial.wav").constData(), 0600);
        QDir().mkpath(work);
    }

    QStringList supportLeft() const { return entries(support) + QStringList{"|"} + entries(support + "/Imported"); }
};

const QStringList kSupportSwept{".rolemaps.json.zuvo-tmp-ABCDEF",
                                "Imported",
                                "session.zuvo",
                                "|",
                                ".partial.wav",
                                "1a2b3c4d_take.wav",
                                "rs_0123456789ab.json"};

// The editor's own files in a work folder that ZUVO_WORK_DIR names, some
// under the names render folders have or had, with links out of it.
void editorsFiles(const QString& work, const QString& elsewhere) {
    for (const char* name : {"out/3/take.wav", "out/2024/take.wav", "out/20240101/take.wav", "audition/7/take.wav",
                             "audition/cafebabe/take.wav", "export-deadbeef/mix.wav", "out/deadbeef/take.wav",
                             "out/feedf00d/take.wav", "out/keep/x", "out/0A1B2C3D/x", "notes/song.json"})
        writeFile(work + "/" + name, QByteArray("the editor's ") + name);
    writeFile(work + "/out/feedf00d.lock", "");
    // A mark that names another folder, and one that is a link.
    writeFile(work + "/out/0a0b0c0d/.zuvo-render-folder", "zuvo render folder 12345678\n");
    writeFile(work + "/out/0a0b0c0d/take.wav", "the editor's");
    writeFile(elsewhere + "/mark", "zuvo render folder c0ffee00\n");
    writeFile(work + "/out/c0ffee00/take.wav", "the editor's");
    QFile::link(elsewhere + "/mark", work + "/out/c0ffee00/.zuvo-render-folder");
    // A link named as a claim's folder, to a folder marked as one.
    writeFile(elsewhere + "/abad1dea/.zuvo-render-folder", "zuvo render folder abad1dea\n");
    writeFile(elsewhere + "/abad1dea/take.wav", "the editor's");
    QFile::link(elsewhere + "/abad1dea", work + "/out/abad1dea");
}

// The claims of earlier processes, as they left them: `n` whose processes
// were killed (locks free, folders and locks marked), with the names of
// their folders and lock files.
QStringList deadClaims(const QString& work, int n) {
    QStringList made;
    for (int i = 0; i < n; ++i) {
        RenderFolders killed;
        writeFile(killed.renders(work) + "/3/p/mix.wav", QByteArray(1000, 'm'));
        writeFile(killed.excerpts(work) + "/1/cur/mix.wav", "a");
        const QString id = QFileInfo(killed.renders(work)).fileName();
        made << "out/" + id << "audition/" + id << "out/" + id + ".lock";
    }
    return made;
}

} // namespace

// The start's sweep in a work folder the editor also uses, beside a live
// ZUVO: the folders of killed processes go, by their marks and free locks;
// the editor's files stay whatever their names, and no link below the work
// folder is followed; a work and a support folder that are links (moved to
// a larger disk) are swept as they are. A start that does not own its
// support folder settles nothing.
TEST(Leftovers, TheStartRemovesOnlyWhatKilledProcessesMadeAndNothingOfTheEditors) {
    const struct {
        const char* name;
        bool ownsSupport;
        bool linkedFolders; // "out" and "audition" are links to folders elsewhere
        bool linkedNamed;   // the work and the support folder are
    } cases[] = {
        {"owner", true, false, false},
        {"not the owner", false, false, false},
        {"render folders behind links", true, true, false},
        {"work and support folders behind links", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Left left;
        QTemporaryDir elsewhere;
        editorsFiles(left.work, elsewhere.path());
        RenderFolders live;
        writeFile(live.renders(left.work) + "/2/p/mix.wav", "m");
        writeFile(live.excerpts(left.work) + "/1/cur/mix.wav", "a");
        QStringList dead = deadClaims(left.work, 2);
        // A claim whose lock file went first, and a lock whose folders went.
        const QStringList lockGone = deadClaims(left.work, 1);
        QFile::remove(left.work + "/" + lockGone[2]);
        const QStringList foldersGone = deadClaims(left.work, 1);
        for (const QString& folder : foldersGone.mid(0, 2)) QDir(left.work + "/" + folder).removeRecursively();
        dead << lockGone.mid(0, 2) << foldersGone[2];
        if (c.linkedFolders) {
            for (const char* folder : {"out", "audition"}) {
                ASSERT_TRUE(QDir().rename(left.work + "/" + folder, elsewhere.filePath(folder)));
                ASSERT_TRUE(QFile::link(elsewhere.filePath(folder), left.work + "/" + folder));
            }
        }
        QTemporaryDir disk;
        if (c.linkedNamed) {
            for (const QString& folder : {left.work, left.support}) {
                ASSERT_TRUE(QDir().rename(folder, disk.filePath(fileName(folder))));
                ASSERT_TRUE(QFile::link(disk.filePath(fileName(folder)), folder));
            }
        }
        if (c.linkedFolders || !c.ownsSupport) dead.clear();
        Tree expected = treeOf(left.work);
        for (const QString& gone : dead)
            for (auto it = expected.begin(); it != expected.end();)
                it = it->first == gone || it->first.startsWith(gone + "/") ? expected.erase(it) : std::next(it);
        const auto outside = treeOf(elsewhere.path());
        const QStringList supportBefore = left.supportLeft();

        FileLock owner(left.support + "/owner.lock");
        if (c.ownsSupport) {
            ASSERT_EQ(owner.takeExclusive(), State::held);
        }
        settle(owner, left.support, left.work);
        QStringList supportAfter = left.supportLeft();
        supportAfter.removeAll("owner.lock");
        EXPECT_EQ(supportAfter, c.ownsSupport ? kSupportSwept : supportBefore);
        const Tree after = treeOf(left.work);
        for (const auto& [path, bytes] : expected) {
            EXPECT_TRUE(after.count(path) && after.at(path) == bytes) << "lost or changed: " << path.toStdString();
        }
        for (const auto& [path, bytes] : after) {
            EXPECT_TRUE(expected.count(path)) << "left: " << path.toStdString();
        }
        EXPECT_EQ(treeOf(elsewhere.path()), outside);
    }
    EXPECT_TRUE(sweepLogText().contains("resturi ale unor procese oprite, șterse din "))
        << sweepLogText().toStdString();
}

// A folder whose leftovers the start cannot look for, the work or support
// folder itself or a folder of the application's below them, is named in
// the log with what is wrong, never passed over in silence: the system's
// reason, or that the folder is a link that points nowhere, or a link below
// the folder named that is not followed. A claim of render folders in a
// work folder that is a link to nothing says so too.
TEST(Leftovers, AFolderTheStartCannotOpenIsNamedInTheLogWithWhatIsWrong) {
    enum class Put { file, loop, nowhere, link };
    const struct {
        const char* name;
        const char* at; // in the test's folder
        Put what;
        int reason; // the system's, when it says what is wrong
    } cases[] = {
        {"a file named as the work folder", "work", Put::file, ENOTDIR},
        {"a link to itself named as the support folder", "support", Put::loop, 0},
        {"a link to nothing named as the work folder", "work", Put::nowhere, 0},
        {"out/ a link", "work/out", Put::link, 0},
        {"Imported a link", "support/Imported", Put::link, 0},
        {"the records of temporaries a link", "support/temporaries", Put::link, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        for (const char* folder : {"work", "support", "elsewhere"}) ASSERT_TRUE(QDir().mkpath(dir.filePath(folder)));
        const QString at = dir.filePath(c.at);
        const QString target = c.what == Put::loop      ? at
                               : c.what == Put::nowhere ? dir.filePath("unmounted/work")
                                                        : dir.filePath("elsewhere");
        ASSERT_TRUE(QDir(at).removeRecursively());
        if (c.what == Put::file) writeFile(at, "the editor's");
        else ASSERT_TRUE(QFile::link(target, at));
        const QString wrong = c.what == Put::file ? QString::fromLocal8Bit(std::strerror(c.reason))
                              : c.what == Put::link
                                  ? "este o legătură spre " + target + ", care nu se urmează sub " + parentDir(at)
                                  : "este o legătură spre " + target + ", care nu duce nicăieri";
        FileLock owner(dir.filePath("owner.lock"));
        ASSERT_EQ(owner.takeExclusive(), State::held);
        const qsizetype logged = sweepLogText().size();
        settle(owner, dir.filePath("support"), dir.filePath("work"));
        if (c.what == Put::nowhere) {
            RenderFolders claim;
            (void)claim.renders(at);
        }
        const QString log = sweepLogText().mid(logged);
        EXPECT_TRUE(log.contains("resturile proceselor oprite nu pot fi căutate: deschidere " + at + ": " + wrong))
            << log.toStdString();
        if (c.what == Put::nowhere) {
            EXPECT_TRUE(log.contains("dosarele de randare nu pot fi rezervate: creare folder " + at + ": " + wrong))
                << log.toStdString();
        }
    }
}

// A process killed while it rendered: its claim's lock is free at once, and
// the next start removes its folders even while another ZUVO uses the work
// folder, whose own folders stay.
TEST(Leftovers, AKilledProcesssRenderFoldersGoAtTheNextStart) {
    QTemporaryDir dir;
    const QString support = dir.filePath("support");
    const QString work = dir.filePath("work");
    ASSERT_TRUE(QDir().mkpath(support));
    ASSERT_TRUE(QDir().mkpath(work));
    RenderFolders live; // another live ZUVO's claim
    writeFile(live.renders(work) + "/1/p/mix.wav", "m");
    writeFile(live.excerpts(work) + "/1/cur/mix.wav", "a");

    // The claim of a process of its own, which holds its lock until it is
    // killed.
    QString id;
    {
        RenderFolders claim;
        writeFile(claim.renders(work) + "/3/p/mix.wav", QByteArray(1000, 'm'));
        writeFile(claim.excerpts(work) + "/1/cur/mix.wav", "a");
        id = QFileInfo(claim.renders(work)).fileName();
    }
    const QString killedOut = work + "/out/" + id;
    const QString killedExcerpts = work + "/audition/" + id;
    const QByteArray lockPath = QFile::encodeName(RenderFolders::lockPath(work, id));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) { // system calls only
        const int fd = ::open(lockPath.constData(), O_RDWR);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
        (void)!::write(ready[1], "x", 1);
        for (;;) ::pause();
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);

    const auto start = [&] {
        FileLock owner(support + "/owner.lock");
        EXPECT_EQ(owner.takeExclusive(), State::held);
        settle(owner, support, work);
    };
    start(); // while it runs
    EXPECT_TRUE(QFile::exists(killedOut + "/3/p/mix.wav"));
    EXPECT_TRUE(QFile::exists(killedExcerpts + "/1/cur/mix.wav"));

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    start();
    EXPECT_FALSE(QDir(killedOut).exists());
    EXPECT_FALSE(QDir(killedExcerpts).exists());
    EXPECT_FALSE(QFile::exists(RenderFolders::lockPath(work, id)));
    EXPECT_TRUE(QFile::exists(live.renders(work) + "/1/p/mix.wav"));
    EXPECT_TRUE(QFile::exists(live.excerpts(work) + "/1/cur/mix.wav"));
}

// A killed process's render folders in a work folder the editor uses: what
// the application wrote there goes, what the editor put there stays with
// its folders and the log names it; a folder the editor copied back in a
// marked one's place, and one an earlier version marked without its
// identity, stay whole.
TEST(Leftovers, ADeadClaimsFolderLosesOnlyWhatTheApplicationWroteThere) {
    QTemporaryDir dir;
    const QString support = dir.filePath("support");
    const QString work = dir.filePath("work");
    QString id, copied, earlier;
    QStringList ours;
    {
        RenderFolders killed;
        const QString out = killed.renders(work);
        const QString excerpts = killed.excerpts(work);
        id = QFileInfo(out).fileName();
        for (const char* name : {"3/p/spec.json", "3/p/mix.wav", "3/p/report.json", "3/p/peaks.json",
                                 "3/p/wave/t1.zuwv", "3/p/wave/index.json", "3/p/mix.wav.tmp-123", "3/o/mix.wav",
                                 "4/p/peaks.json.tmp-9", "export-0a1b2c3d/mix.wav"})
            ours << out + "/" + name;
        ours << excerpts + "/2/cur/mix.wav" << excerpts + "/2/A/report.json";
        RenderFolders other, old;
        copied = other.renders(work);
        earlier = old.renders(work);
    }
    for (const QString& path : ours) writeFile(path, "the application's");
    const QString out = work + "/out/" + id;
    const QStringList theirs{out + "/FINAL_client_mix.wav", out + "/notes/todo.txt", out + "/3/p/mine.wav",
                             work + "/audition/" + id + "/2/cur/take 2.wav"};
    for (const QString& path : theirs) writeFile(path, "the editor's");
    QTemporaryDir elsewhere;
    writeFile(elsewhere.filePath("gen/p/mix.wav"), "the editor's, elsewhere");
    ASSERT_TRUE(QFile::link(elsewhere.filePath("gen"), out + "/5"));
    // Copied away and back by the editor; marked by an earlier version.
    writeFile(copied + "/2/p/mix.wav", "the editor's copy");
    ASSERT_EQ(::system(("cp -a '" + copied + "' '" + elsewhere.filePath("copy") + "' && rm -r '" + copied +
                        "' && cp -a '" + elsewhere.filePath("copy") + "' '" + copied + "'")
                           .toUtf8()
                           .constData()),
              0);
    writeFile(earlier + "/2/p/mix.wav", "an earlier version's");
    writeFile(earlier + "/.zuvo-render-folder",
              "zuvo render folder " + QFileInfo(earlier).fileName().toLatin1() + "\n");
    const Tree copiedBefore = treeOf(copied);
    const Tree earlierBefore = treeOf(earlier);

    ASSERT_TRUE(QDir().mkpath(support));
    FileLock owner(support + "/owner.lock");
    ASSERT_EQ(owner.takeExclusive(), State::held);
    settle(owner, support, work);

    for (const QString& path : ours) EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    for (const QString& path : theirs) EXPECT_EQ(readAll(path), "the editor's") << path.toStdString();
    EXPECT_EQ(treeOf(elsewhere.filePath("gen")), (Tree{{"p", "/"}, {"p/mix.wav", "the editor's, elsewhere"}}));
    EXPECT_TRUE(QFileInfo(out + "/5").isSymLink());
    EXPECT_EQ(entries(out), (QStringList{"3", "5", "FINAL_client_mix.wav", "notes"}));
    EXPECT_EQ(entries(out + "/3"), QStringList{"p"});
    EXPECT_EQ(entries(work + "/audition/" + id), QStringList{"2"});
    EXPECT_FALSE(QFileInfo::exists(RenderFolders::lockPath(work, id)));
    EXPECT_EQ(treeOf(copied), copiedBefore);
    EXPECT_EQ(treeOf(earlier), earlierBefore);
    const QString log = sweepLogText();
    EXPECT_TRUE(log.contains("în " + out +
                             ", al unui proces oprit, rămâne ce nu a scris aplicația: 3/p/mine.wav, 5, "
                             "FINAL_client_mix.wav, notes"))
        << log.toStdString();
    EXPECT_TRUE(saidOnOneLine(log, "dosare care nu sunt cele pe care le numesc semnele lor", copied));
    EXPECT_TRUE(saidOnOneLine(log, "dosare de randare ale unor versiuni anterioare, lăsate neatinse", earlier));
}

// A live ZUVO's lock file is removed (by the editor, a clean-up tool, a
// restore of the work folder): a start beside it, with another support
// folder, keeps its render folders, which the live claim holds locked
// themselves, while a dead claim's folders go whether its lock file is
// there or not, or a link is in its place. A folder marked by an earlier
// version, whose claim tells its life by its lock file alone, is kept
// without it, or with a copy or a link put in its place (a restore, a sync
// tool: the copy's lock is free while the claim lives; a link is not
// followed), also once its process ended, and named once in the log; it
// goes with its lock file free.
TEST(Leftovers, AClaimsFoldersStayWhileItLivesWhoeverRemovesItsLockFile) {
    QTemporaryDir dir;
    const QString support = dir.filePath("support");
    const QString work = dir.filePath("work");
    ASSERT_TRUE(QDir().mkpath(support));
    const auto idOf = [](const QString& folder) { return QFileInfo(folder).fileName(); };
    const auto markedEarlier = [&](const QString& folder) {
        Json mark = Json::object();
        mark["format"] = "zuvo.render-folder/2";
        mark["id"] = toJson(idOf(folder));
        mark["identity"] = identityJson(*identityOf(folder));
        QFile::remove(folder + "/" + RenderFolders::markName());
        writeFile(folder + "/" + RenderFolders::markName(), QByteArray::fromStdString(mark.dump()));
    };
    RenderFolders live;
    const QStringList alive{live.renders(work) + "/1/p/mix.wav", live.excerpts(work) + "/1/cur/mix.wav"};
    for (const QString& path : alive) writeFile(path, "m");
    ASSERT_TRUE(QFile::remove(RenderFolders::lockPath(work, idOf(live.renders(work)))));
    // An earlier version's live claim, whose lock file is replaced by a copy
    // of itself while it is held.
    RenderFolders earlierLive;
    const QString earlierCopied = earlierLive.renders(work);
    writeFile(earlierCopied + "/2/p/mix.wav", "m");
    markedEarlier(earlierCopied);
    const QString copiedLock = RenderFolders::lockPath(work, idOf(earlierCopied));
    ASSERT_TRUE(QFile::copy(copiedLock, copiedLock + ".copy"));
    ASSERT_TRUE(QFile::remove(copiedLock));
    ASSERT_TRUE(QFile::rename(copiedLock + ".copy", copiedLock));
    QString dead, deadLinked, earlierKept, earlierDead, earlierLinked;
    {
        RenderFolders killed, killedLinked, earlier, earlierFree, earlierEnded;
        dead = killed.renders(work);
        deadLinked = killedLinked.renders(work);
        earlierKept = earlier.renders(work);
        earlierDead = earlierFree.renders(work);
        earlierLinked = earlierEnded.renders(work);
    }
    for (const QString& folder : {dead, deadLinked, earlierKept, earlierDead, earlierLinked})
        writeFile(folder + "/2/p/mix.wav", "m");
    ASSERT_TRUE(QFile::remove(RenderFolders::lockPath(work, idOf(dead))));
    for (const QString& folder : {earlierKept, earlierDead, earlierLinked}) markedEarlier(folder);
    ASSERT_TRUE(QFile::remove(RenderFolders::lockPath(work, idOf(earlierKept))));
    // Lock files moved away and linked to where they went.
    for (const QString& folder : {deadLinked, earlierLinked}) {
        const QString lock = RenderFolders::lockPath(work, idOf(folder));
        ASSERT_TRUE(QFile::rename(lock, dir.filePath(idOf(folder) + ".lock")));
        ASSERT_TRUE(QFile::link(dir.filePath(idOf(folder) + ".lock"), lock));
    }

    FileLock owner(support + "/owner.lock");
    ASSERT_EQ(owner.takeExclusive(), State::held);
    const qsizetype logged = sweepLogText().size();
    settle(owner, support, work);
    for (const QString& path : alive) EXPECT_EQ(readAll(path), "m") << path.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dead));
    EXPECT_FALSE(QFileInfo::exists(deadLinked));
    EXPECT_FALSE(QFileInfo::exists(earlierDead));
    for (const QString& folder : {earlierKept, earlierCopied, earlierLinked})
        EXPECT_EQ(readAll(folder + "/2/p/mix.wav"), "m") << folder.toStdString();
    const QString log = sweepLogText().mid(logged);
    EXPECT_EQ(log.count("dosare de randare păstrate"), 3) << log.toStdString();
    EXPECT_TRUE(log.contains("(fișierul de blocare lipsește sau dosarul nu poate fi blocat): " + earlierKept))
        << log.toStdString();
    EXPECT_TRUE(saidOnOneLine(log, "fișierul lor de blocare nu se știe făcut de aplicație", earlierCopied))
        << log.toStdString();
    EXPECT_EQ(log.count(idOf(earlierCopied)), 1) << log.toStdString();
    EXPECT_TRUE(saidOnOneLine(log, "fișierul lor de blocare este o legătură, care nu se urmează", earlierLinked))
        << log.toStdString();
    EXPECT_EQ(log.count(idOf(earlierLinked)), 1) << log.toStdString();
}

// Something else is put in the place of what the sweep of a dead claim's
// folder looked at while it walks it (a sync tool or a file manager working
// beside the start; here at the moment the sweep opens a given folder): a
// "p" replaced by a link to the editor's delivery folder, a generation
// replaced by a folder of the editor's, the mark replaced by a folder of
// the editor's. Nothing of the editor's is removed, through the link or in
// the place of what was looked at, and the log names what stays.
TEST(Leftovers, TheSweepRemovesOnlyWhatItLookedAtWhateverIsPutInItsPlaceMeanwhile) {
    const struct {
        const char* name;
        const char* heldAt; // the folder whose opening the swap waits for
        std::function<void(const QString& out, const QString& editors, const QString& aside)> swap;
        const char* stays;     // what the log names, in the render folder
        const char* editorsAt; // where the editor's folder is then, in it
    } cases[] = {
        {"p replaced by a link", "3/p",
         [](const QString& out, const QString& editors, const QString& aside) {
             ASSERT_TRUE(QDir().rename(out + "/3/p", aside + "/p"));
             ASSERT_TRUE(QFile::link(editors, out + "/3/p"));
         },
         "3/p", nullptr},
        {"a generation replaced by the editor's folder", "3",
         [](const QString& out, const QString& editors, const QString& aside) {
             ASSERT_TRUE(QDir().rename(out + "/3", aside + "/3"));
             ASSERT_TRUE(QDir().mkpath(out + "/3"));
             ASSERT_TRUE(QDir().rename(editors, out + "/3/p"));
         },
         "3", "3/p"},
        {"the mark replaced by the editor's folder", "3",
         [](const QString& out, const QString& editors, const QString&) {
             ASSERT_TRUE(QFile::remove(out + "/" + RenderFolders::markName()));
             ASSERT_TRUE(QDir().rename(editors, out + "/" + RenderFolders::markName()));
         },
         ".zuvo-render-folder", ".zuvo-render-folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString work = dir.filePath("work");
        const QString editors = dir.filePath("delivery");
        const QString aside = dir.filePath("aside");
        ASSERT_TRUE(QDir().mkpath(aside));
        for (const char* name : {"mix.wav", "report.json", "spec.json"})
            writeFile(editors + "/" + name, QByteArray("the editor's ") + name);
        const Tree theirs = treeOf(editors);
        QString out;
        {
            RenderFolders killed;
            out = killed.renders(work);
            for (const char* name : {"3/p/mix.wav", "3/p/report.json", "3/p/spec.json", "3/o/mix.wav"})
                writeFile(out + "/" + name, "the application's");
        }
        FaultyFileOps ops;
        bool swapped = false;
        ops.opening = [&](const QString& path) {
            if (swapped || path != out + "/" + c.heldAt) return;
            swapped = true;
            c.swap(out, editors, aside);
        };
        (void)sweepDeadRenderFolders(work, ops);
        ASSERT_TRUE(swapped);
        EXPECT_EQ(treeOf(c.editorsAt ? out + "/" + c.editorsAt : editors), theirs);
        EXPECT_TRUE(
            sweepLogText().contains("în " + out + ", al unui proces oprit, rămâne ce nu a scris aplicația: " + c.stays))
            << sweepLogText().toStdString();
    }
}

// Something mounted at a dead claim's generation folder, holding files
// named as the application names its own: a tmpfs, or an editor's folder of
// the same disk mounted there (a bind mount, seen with the claim folder's
// own device number). The sweep never enters it, removes what is the
// application's beside it, and the log names what it leaves; the folder
// stays marked, so that once the mount has gone the next start removes the
// folders it emptied, and the claim's lock file. The rule by a folder whose
// identity is seen on another device, then by what the test may mount.
TEST(Leftovers, TheSweepNeverEntersAMountPoint) {
    enum class Put { otherDevice, tmpfs, bindMount };
    const struct {
        const char* name;
        Put put;
    } cases[] = {
        {"another device seen", Put::otherDevice},
        {"a tmpfs mounted", Put::tmpfs},
        {"an editor's folder of the same disk mounted", Put::bindMount},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString work = dir.filePath("work");
        const QString editors = dir.filePath("editor's folder");
        QString out;
        {
            RenderFolders killed;
            out = killed.renders(work);
            writeFile(out + "/4/p/mix.wav", "the application's");
        }
        ASSERT_TRUE(QDir().mkpath(out + "/3"));
        ASSERT_TRUE(QDir().mkpath(editors));
        std::optional<MountedTmpfs> tmpfs;
        std::optional<BoundFolder> bound;
        if (c.put == Put::tmpfs) {
            tmpfs.emplace(out + "/3");
            if (!tmpfs->mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
        } else if (c.put == Put::bindMount) {
            bound.emplace(editors, out + "/3");
            if (!bound->mounted()) GTEST_SKIP() << "no folder can be mounted here";
            ASSERT_EQ(identityOf(out + "/3")->device, identityOf(out)->device);
        }
        for (const char* name : {"p/mix.wav", "p/report.json", "p/spec.json", "p/peaks.json"})
            writeFile(out + "/3/" + name, QByteArray("the editor's ") + name);
        const Tree theirs = treeOf(out + "/3");
        const qint64 inode = identityOf(out + "/3")->inode;
        if (c.put == Put::otherDevice)
            viewIdentitiesAs([inode](FileIdentity& id) { id.device += id.inode == inode ? 1 : 0; });
        const qsizetype logged = sweepLogText().size();
        (void)sweepDeadRenderFolders(work);
        viewIdentitiesAs({});
        EXPECT_EQ(treeOf(out + "/3"), theirs);
        EXPECT_FALSE(QFileInfo::exists(out + "/4"));
        const QString log = sweepLogText().mid(logged);
        EXPECT_TRUE(log.contains("în " + out +
                                 ", al unui proces oprit, rămân neatinse locurile unde este montat altceva "
                                 "(alt disc sau un dosar montat acolo): 3"))
            << log.toStdString();
        EXPECT_TRUE(QFileInfo::exists(out + "/" + RenderFolders::markName())) << "the claim's folder is unmarked";
        if (c.put == Put::otherDevice) continue;
        tmpfs.reset();
        bound.reset();
        (void)sweepDeadRenderFolders(work);
        EXPECT_FALSE(QFileInfo::exists(out)) << treeOf(work).size() << " items left";
        EXPECT_FALSE(QFileInfo::exists(RenderFolders::lockPath(work, QFileInfo(out).fileName())));
    }
}

// A work folder where the render folders cannot be claimed (another user's
// out/, a disk mounted read-only: here the latter, which root cannot pass):
// the log says the system's reason for the call that failed, making out/
// or making the lock file in it, not that some file is missing.
TEST(Leftovers, AClaimThatCannotBeMadeSaysTheSystemsReason) {
    for (const bool outThere : {false, true}) {
        SCOPED_TRACE(outThere ? "the lock file cannot be made" : "out/ cannot be made");
        QTemporaryDir dir;
        const QString work = dir.filePath("work");
        ASSERT_TRUE(QDir().mkpath(work));
        const MountedTmpfs fs(work);
        if (!fs.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
        if (outThere) ASSERT_TRUE(QDir().mkpath(work + "/out"));
        ASSERT_TRUE(fs.makeReadOnly());
        const qsizetype logged = sweepLogText().size();
        RenderFolders claim;
        (void)claim.renders(work);
        const QString log = sweepLogText().mid(logged);
        EXPECT_TRUE(saidOnOneLine(
            log, "dosarele de randare nu pot fi rezervate: ", QString::fromLocal8Bit(std::strerror(EROFS))))
            << log.toStdString();
        EXPECT_FALSE(log.contains(QString::fromLocal8Bit(std::strerror(ENOENT)))) << log.toStdString();
    }
}

// A temporary's record whose folder cannot be made says the system's
// reason, not a missing file.
TEST(Leftovers, ARecordsFolderThatCannotBeMadeSaysTheSystemsReason) {
    QTemporaryDir dir;
    const QString support = dir.filePath("support");
    ASSERT_TRUE(QDir().mkpath(support));
    const MountedTmpfs fs(support);
    if (!fs.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    ASSERT_TRUE(fs.makeReadOnly());
    TempRecords records(TempRecords::dirIn(support));
    const auto recorded = records.record(dir.filePath("film.zuvo.zuvo-tmp-1"));
    ASSERT_FALSE(recorded);
    EXPECT_TRUE(recorded.error().message.contains(QString::fromLocal8Bit(std::strerror(EROFS))))
        << recorded.error().message.toStdString();
}
