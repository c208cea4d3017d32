// File locks that a killed process gives up, and the start's sweep of what
// killed processes left, by the locks of the folders.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "model/files/file_lock.h"
#include "model/files/leftovers.h"
#include "model/files/render_folders.h"
#include "model/files/tests/test_files.h"
#include "shell/base/log.h"

using namespace zuvo::app;

namespace {

using State = FileLock::State;

QString sweepLogText() { return QString::fromUtf8(readAll(Log::url())); }

// A support folder and a work folder as a killed process leaves them.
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
        // Of earlier versions, outside any claim.
        writeFile(work + "/out/1/p/mix.wav", QByteArray(2000, 'm'));
        writeFile(work + "/out/7/o/mix.wav", "m");
        writeFile(work + "/audition/3/cur/mix.wav", "a");
        writeFile(work + "/export-0a1b2c3d/mix.wav", "m");
        // Claims: a live one (its lock held by the test), a killed process's
        // (its lock free), and folders whose lock file is gone.
        writeFile(work + "/out/abcd1234.lock", "");
        writeFile(work + "/out/abcd1234/2/p/mix.wav", "m");
        writeFile(work + "/audition/abcd1234/1/cur/mix.wav", "a");
        writeFile(work + "/out/0a1b2c3d.lock", "");
        writeFile(work + "/out/0a1b2c3d/5/p/mix.wav", QByteArray(3000, 'm'));
        writeFile(work + "/audition/0a1b2c3d/2/A/mix.wav", "a");
        writeFile(work + "/out/deadbeef/1/p/mix.wav", "m");
        writeFile(work + "/audition/feedf00d/1/orig/mix.wav", "a");
        // Not ours.
        writeFile(work + "/out/keep/x", "not a generation");
        writeFile(work + "/out/0A1B2C3D/x", "not a claim's name");
        writeFile(work + "/export-notes/x", "not a stems render");
        writeFile(work + "/wave/src/0123.zuwv", "w");
        writeFile(work + "/cache/e.wav", "c");
    }

    QStringList supportLeft() const { return entries(support) + QStringList{"|"} + entries(support + "/Imported"); }
    QStringList workLeft() const {
        return entries(work) + QStringList{"|"} + entries(work + "/out") + QStringList{"|"} +
               entries(work + "/audition");
    }
};

const QStringList kSupportSwept{".rolemaps.json.zuvo-tmp-ABCDEF",
                                "Imported",
                                "session.zuvo",
                                "|",
                                ".partial.wav",
                                "1a2b3c4d_take.wav",
                                "rs_0123456789ab.json"};
// The killed process's claim and the folders without a lock go whoever uses
// the work folder; what earlier versions left, only when no one else does.
const QStringList kWorkSwept{"audition", "cache",    "export-notes",  "out",  "wave", "|",
                             "0A1B2C3D", "abcd1234", "abcd1234.lock", "keep", "|",    "abcd1234"};
const QStringList kWorkSweptShared{
    "audition", "cache", "export-0a1b2c3d", "export-notes",  "out",  "wave", "|", "0A1B2C3D",
    "1",        "7",     "abcd1234",        "abcd1234.lock", "keep", "|",    "3", "abcd1234"};

} // namespace

TEST(FileLock, OneHolderAloneOrManySharing) {
    QTemporaryDir dir;
    const QString path = dir.filePath("owner.lock");
    FileLock a(path), b(path);
    EXPECT_EQ(a.takeExclusive(), State::held);
    EXPECT_EQ(b.takeExclusive(), State::busy);
    EXPECT_EQ(b.takeShared(), State::busy);
    EXPECT_EQ(a.takeShared(), State::held); // in place
    EXPECT_EQ(b.takeShared(), State::held);
    EXPECT_EQ(b.takeExclusive(), State::busy);
    a.release();
    EXPECT_FALSE(a.held());
    EXPECT_EQ(b.takeExclusive(), State::held);
}

TEST(FileLock, KilledHolderLeavesTheLockFree) {
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("owner.lock"));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) { // system calls only
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
        (void)!::write(ready[1], "x", 1);
        for (;;) ::pause();
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    FileLock lock(QFile::decodeName(path));
    EXPECT_EQ(lock.takeExclusive(), State::busy);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(lock.takeExclusive(), State::held);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(FileLock, SomethingElseInItsPlaceIsUnavailableAtOnce) {
    QTemporaryDir dir;
    ::mkfifo(QFile::encodeName(dir.filePath("pipe")).constData(), 0600);
    QFile::link(dir.filePath("target"), dir.filePath("link"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("folder")));
    for (const char* name : {"pipe", "link", "folder", "missing/owner.lock"}) {
        FileLock lock(dir.filePath(name));
        EXPECT_EQ(lock.takeExclusive(), State::unavailable) << name;
        EXPECT_TRUE(lock.error().startsWith(dir.filePath(name) + ": ")) << lock.error().toStdString();
        EXPECT_FALSE(lock.held());
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("target"))) << "a link is never followed";
}

TEST(Leftovers, StartSweepsOnlyFoldersNoLiveProcessUses) {
    const struct {
        const char* name;
        bool ownsSupport;
        bool workShared; // another live process uses the work folder
    } cases[] = {
        {"owner, work folder free", true, false},
        {"not the owner", false, false},
        {"work folder in use", true, true},
    };
    for (const auto& c : cases) {
        Left left;
        const QStringList supportBefore = left.supportLeft();
        FileLock owner(left.support + "/owner.lock");
        if (c.ownsSupport) ASSERT_EQ(owner.takeExclusive(), State::held);
        FileLock other(workLockPath(left.work));
        if (c.workShared) ASSERT_EQ(other.takeShared(), State::held);
        FileLock liveClaim(RenderFolders::lockPath(left.work, "abcd1234"));
        ASSERT_EQ(liveClaim.takeExclusive(), State::held);

        FileLock work(workLockPath(left.work));
        sweepAtStart(owner, work, left.support, left.work);
        QStringList supportAfter = left.supportLeft();
        supportAfter.removeAll("owner.lock");
        QStringList workAfter = left.workLeft();
        workAfter.removeAll("owner.lock");
        EXPECT_EQ(supportAfter, c.ownsSupport ? kSupportSwept : supportBefore) << c.name;
        EXPECT_EQ(workAfter, c.workShared ? kWorkSweptShared : kWorkSwept) << c.name;
        // Shared from now on: no later start sweeps under this process.
        EXPECT_TRUE(work.held()) << c.name;
        FileLock later(workLockPath(left.work));
        EXPECT_EQ(later.takeExclusive(), State::busy) << c.name;
    }
    EXPECT_TRUE(sweepLogText().contains("resturi ale unor procese oprite, șterse din "))
        << sweepLogText().toStdString();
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
    FileLock other(workLockPath(work)); // another live ZUVO, with its claim
    ASSERT_EQ(other.takeShared(), State::held);
    RenderFolders live;
    writeFile(live.renders(work) + "/1/p/mix.wav", "m");
    writeFile(live.excerpts(work) + "/1/cur/mix.wav", "a");

    const QString killedOut = work + "/out/5eed0001";
    const QString killedExcerpts = work + "/audition/5eed0001";
    const QByteArray lockPath = QFile::encodeName(RenderFolders::lockPath(work, "5eed0001"));
    writeFile(killedOut + "/3/p/mix.wav", QByteArray(1000, 'm'));
    writeFile(killedExcerpts + "/1/cur/mix.wav", "a");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) { // system calls only
        const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
        (void)!::write(ready[1], "x", 1);
        for (;;) ::pause();
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);

    const auto start = [&] {
        FileLock owner(support + "/owner.lock");
        EXPECT_EQ(owner.takeExclusive(), State::held);
        FileLock share(workLockPath(work));
        sweepAtStart(owner, share, support, work);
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
    EXPECT_FALSE(QFile::exists(QFile::decodeName(lockPath)));
    EXPECT_TRUE(QFile::exists(live.renders(work) + "/1/p/mix.wav"));
    EXPECT_TRUE(QFile::exists(live.excerpts(work) + "/1/cur/mix.wav"));
}

// A claim's lock file removed by a sweep while another taker was opening it
// holds no one's claim: that taker is told busy, never held.
TEST(FileLock, ALockFileRemovedByItsHolderIsNotHeldByTheNextTaker) {
    QTemporaryDir dir;
    const QString path = dir.filePath("0a1b2c3d.lock");
    FileLock sweeper(path), taker(path);
    ASSERT_EQ(sweeper.takeExclusive(), State::held);
    EXPECT_EQ(taker.takeExclusive(), State::busy); // opened, not locked
    sweeper.releaseAndRemove();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(taker.takeExclusive(), State::busy); // its open file is gone
    EXPECT_FALSE(taker.held());
    EXPECT_EQ(taker.takeExclusive(), State::held); // a new file
    EXPECT_TRUE(QFile::exists(path));
}
