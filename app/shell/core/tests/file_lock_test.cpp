// File locks: one holder alone or many sharing, a killed holder's lock free
// at once, and nothing but a regular file taken for one.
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

#include "shell/core/file_lock.h"

using namespace zuvo::app;

namespace {

using State = FileLock::State;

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
