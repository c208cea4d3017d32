// One owner of a support folder: a later start hands its files to the owner
// while the owner is busy, up to a bound, and becomes the owner only once the
// owner is gone and no other process answers on the socket.
#include "shell/single_instance.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "shell/core/file_lock.h"
#include "shell/core/log.h"
#include "shell/support_hold.h"
#include "shell/tests/another_user.h"
#include "shell/tests/single_instance_fixture.h"

using namespace zuvo::app;
using namespace zuvo::app::test;

TEST(SingleInstance, BusyOwnerGetsTheFilesOnceWhenItAnswersWithinTheBound) {
    // Listening but silent for 40 attempts, and not yet listening for 40.
    for (const bool listening : {true, false}) {
        Folder f;
        FileLock first(f.lock);
        ASSERT_EQ(first.takeExclusive(), FileLock::State::held);
        SilentOwner owner(f.socket);
        owner.listen = listening;
        owner.start();
        int told = 0;
        std::optional<bool> reached;
        std::thread waker;
        FileLock second(f.lock);
        const QStringList files{QStringLiteral("/a/take 1.wav"), QStringLiteral("/b/é.aiff")};
        const auto left = SingleInstance(f.dir.path(), f.folders).claim(second, files, kQuick, [&](bool r) {
            ++told;
            reached = r;
            // The owner wakes up well after the start said it waits.
            waker = std::thread([&owner] {
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                owner.listen = true;
                owner.answer = true;
            });
        });
        if (waker.joinable()) waker.join();
        owner.finish();
        EXPECT_EQ(left.kind, Kind::handedOver) << "nothing to open here";
        EXPECT_FALSE(second.held()) << "the start never took the folder";
        EXPECT_EQ(told, 1);
        EXPECT_EQ(reached, listening) << "busy only when the owner took the connection";
        EXPECT_EQ(owner.messages, 1);
        EXPECT_EQ(owner.received, files);
    }
}

TEST(SingleInstance, StartBecomesTheOwnerWhenTheOwnerGoesWhileItWaits) {
    Folder f;
    auto first = std::make_unique<FileLock>(f.lock);
    ASSERT_EQ(first->takeExclusive(), FileLock::State::held);
    FileLock second(f.lock);
    const QStringList files{QStringLiteral("/a.wav")};
    // The owner never answers, then ends (its lock goes with it).
    const auto left =
        SingleInstance(f.dir.path(), f.folders).claim(second, files, kQuick, [&](bool) { first.reset(); });
    EXPECT_EQ(left.kind, Kind::owner);
    EXPECT_EQ(left.files, files);
    EXPECT_TRUE(second.held());

    // Without an owner the start is the owner at once, with its files.
    Folder g;
    FileLock alone(g.lock);
    const auto owned = SingleInstance(g.dir.path(), g.folders).claim(alone, files, kQuick, nullptr);
    EXPECT_EQ(owned.kind, Kind::owner);
    EXPECT_EQ(owned.files, files);
    EXPECT_FALSE(owned.lockUnusable);
    EXPECT_TRUE(alone.held());
}

namespace {

// Each way the owner lock can be unusable: an item that is not a file in
// its place, or a file this user may not open.
struct UnusableLock {
    const char* name;
    std::function<bool(const QString&)> make;
};

const UnusableLock kUnusableLocks[] = {
    {"folder", [](const QString& p) { return QDir().mkpath(p); }},
    {"pipe", [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; }},
    {"dangling link", [](const QString& p) { return QFile::link(p + QStringLiteral(".gone"), p); }},
    {"file without rights",
     [](const QString& p) {
         QFile f(p);
         return f.open(QIODevice::WriteOnly) && f.setPermissions({});
     }},
};

} // namespace

// Without a usable lock a start never becomes an owner: it gives up at once
// when no process answers on the socket, and hands its files to one that
// answers, even one paused for longer than any fixed wait. Root may open
// any file: run as another user then.
TEST(SingleInstance, WithoutAUsableLockAStartHandsOverOrEnds) {
    ZUVO_RUN_AS_ANOTHER_USER_WHEN_ROOT();
    const QStringList files{QStringLiteral("/a/take 1.wav")};
    for (const UnusableLock& u : kUnusableLocks) {
        SCOPED_TRACE(u.name);
        Folder f;
        ASSERT_TRUE(u.make(f.lock));
        FileLock lock(f.lock);
        const auto alone = SingleInstance(f.dir.path(), f.folders).claim(lock, files, kQuick, nullptr);
        EXPECT_EQ(alone.kind, Kind::notHandedOver);
        EXPECT_EQ(alone.reason, Reason::noOneAnswers);
        EXPECT_TRUE(alone.lockUnusable);
        EXPECT_EQ(alone.files, files);
        EXPECT_FALSE(QFileInfo::exists(f.socket));
    }

    Folder f;
    ASSERT_TRUE(kUnusableLocks[0].make(f.lock));
    SilentOwner owner(f.socket);
    owner.listen = true;
    owner.start();
    owner.waitUntilListening();
    std::thread waker;
    FileLock lock(f.lock);
    const auto handed = SingleInstance(f.dir.path(), f.folders).claim(lock, files, kQuick, [&](bool) {
        waker = std::thread([&owner] {
            std::this_thread::sleep_for(std::chrono::milliseconds(2500)); // paused past any fixed wait
            owner.answer = true;
        });
    });
    if (waker.joinable()) waker.join();
    owner.answer = true; // a start that never waited leaves it waiting
    owner.finish();
    EXPECT_EQ(handed.kind, Kind::handedOver);
    EXPECT_TRUE(handed.lockUnusable);
    EXPECT_EQ(owner.messages, 1);
    EXPECT_EQ(owner.received, files);
}

// A free lock means no ZUVO owns the session: a start becomes the owner at
// once, whatever answers where an owner listened (a program of the user's
// with the socket's name, answering nothing or garbage), and never sends it
// anything; it listens in the next folder instead, and a later start
// reaches it there through its lock.
TEST(SingleInstance, AFreeLockMakesTheStartTheOwnerWhateverAnswersOnTheSocket) {
    for (const QByteArray& says : {QByteArray(), QByteArray("garbage\n")}) {
        SCOPED_TRACE(says.isEmpty() ? "answering nothing" : "answering garbage");
        Folder f;
        QTemporaryDir next;
        std::atomic<int> connections{0};
        std::atomic<bool> done{false};
        std::thread stranger([&] {
            QLocalServer server;
            QLocalServer::removeServer(f.socket);
            if (!server.listen(f.socket)) return;
            done.wait(false);
            while (server.hasPendingConnections() || server.waitForNewConnection(0)) {
                std::unique_ptr<QLocalSocket> peer(server.nextPendingConnection());
                if (peer->waitForReadyRead(100) && peer->bytesAvailable() > 0) ++connections;
                peer->write(says);
                peer->waitForBytesWritten(100);
            }
        });
        while (!QFileInfo(f.socket).exists()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        {
            FileLock dead(f.lock); // an owner that was killed recorded that socket
            ASSERT_EQ(dead.takeExclusive(), FileLock::State::held);
            ASSERT_TRUE(dead.setContent(SocketPlaces::recordOf({f.socket})));
        }
        FileLock lock(f.lock);
        const QStringList files{QStringLiteral("/b.wav")};
        const SingleInstance::Pacing slow{.retryMs = 250, .noticeAfterMs = 2000, .giveUpAfterMs = 30000};
        SingleInstance owner(f.dir.path(), {f.dir.path(), next.path()});
        QElapsedTimer clock;
        clock.start();
        const auto left = owner.claim(lock, files, slow, nullptr);
        EXPECT_LT(clock.elapsed(), 2000);
        EXPECT_EQ(left.kind, Kind::owner);
        EXPECT_EQ(left.files, files);
        EXPECT_TRUE(lock.held());
        const auto listening = owner.listen(lock);
        ASSERT_TRUE(listening);
        EXPECT_TRUE(listening->startsWith(next.path() + QLatin1Char('/')));
        EXPECT_EQ(lock.content(4096), recordOfOwner(owner, *listening));
        QStringList opened;
        QObject::connect(&owner, &SingleInstance::filesOpened, [&](const QStringList& got) { opened << got; });
        FileLock later(f.lock);
        const auto handed = claimBeside([&] {
            return SingleInstance(f.dir.path(), {f.dir.path()})
                .claim(later, {QStringLiteral("/c.wav")}, kQuick, nullptr);
        });
        EXPECT_EQ(handed.kind, Kind::handedOver);
        for (int i = 0; i < 20 && opened.isEmpty(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(opened, QStringList{QStringLiteral("/c.wav")});
        done = true;
        done.notify_all();
        stranger.join();
        EXPECT_EQ(connections, 0) << "it was sent something";
    }
}

// An owner that cannot listen, or that never reads what it is sent, costs a
// later start a bounded wait: it gives up and keeps its files. Run in a
// child with a deadline, so that a start that waits for ever fails the test.
TEST(SingleInstance, AnOwnerThatNeverTakesTheFilesCostsABoundedWait) {
    for (const bool listening : {false, true}) {
        SCOPED_TRACE(listening ? "listening, never answering" : "not listening");
        const auto child = [listening] {
            ::alarm(20);
            Folder f;
            FileLock first(f.lock);
            first.takeExclusive();
            QLocalServer paused; // accepts into its queue, never reads
            if (listening) paused.listen(f.socket);
            FileLock second(f.lock);
            const QStringList files{QStringLiteral("/a.wav"), QStringLiteral("/b.wav")};
            int told = 0;
            const SingleInstance::Pacing quick{.retryMs = 10, .noticeAfterMs = 100, .giveUpAfterMs = 500};
            const auto left =
                SingleInstance(f.dir.path(), f.folders).claim(second, files, quick, [&](bool) { ++told; });
            const bool ok = left.kind == Kind::notHandedOver && left.reason == Reason::ownerSilent &&
                            left.files == files && told == 1 && !second.held();
            std::fprintf(stderr, "gave up %d\n", int(ok));
            std::_Exit(ok ? 0 : 1);
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "gave up 1");
    }
}

namespace {

// The longest line of the log written since it held `from` bytes.
qsizetype longestLineSince(qint64 from) {
    QFile log(Log::url());
    if (!log.open(QIODevice::ReadOnly) || !log.seek(from)) return 0;
    qsizetype longest = 0;
    for (const QByteArray& line : log.readAll().split('\n'))
        longest = std::max(longest, QString::fromUtf8(line).size());
    return longest;
}

} // namespace

// What a start or an owner logs of names from outside stays short: a start
// that cannot hand over 400 files of 3 000-character paths names the first
// twenty, each shortened, and how many; an XDG_RUNTIME_DIR of 100 000
// characters is named shortened where the owner says it listens
// elsewhere; a start given no files says it had none to hand over.
TEST(SingleInstance, WhatItLogsOfNamesFromOutsideStaysShort) {
    const SingleInstance::Pacing quick{.retryMs = 10, .noticeAfterMs = 100, .giveUpAfterMs = 300};
    QStringList longPaths;
    for (int i = 0; i < 400; ++i) longPaths << QStringLiteral("/m/%1/take %2.wav").arg(QString(3000, 'd')).arg(i);
    const QByteArray runtime = '/' + QByteArray(100000, 'r');
    const struct {
        const char* name;
        std::function<void(Folder& f, FileLock& first)> run;
        const char* said;
    } cases[] = {
        {"400 long paths not handed over",
         [&](Folder& f, FileLock&) {
             FileLock second(f.lock);
             EXPECT_EQ(SingleInstance(f.dir.path(), f.folders).claim(second, longPaths, quick, nullptr).kind,
                       Kind::notHandedOver);
         },
         "(400 în total)"},
        {"a long XDG_RUNTIME_DIR",
         [&](Folder& f, FileLock& first) {
             const std::optional<QByteArray> before = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")
                                                          ? std::optional(qgetenv("XDG_RUNTIME_DIR"))
                                                          : std::nullopt;
             qputenv("XDG_RUNTIME_DIR", runtime);
             SingleInstance owner(f.dir.path());
             if (before) qputenv("XDG_RUNTIME_DIR", *before);
             else qunsetenv("XDG_RUNTIME_DIR");
             EXPECT_TRUE(owner.listen(first));
         },
         "soclul ascultă în "},
        {"no files not handed over",
         [&](Folder& f, FileLock&) {
             FileLock second(f.lock);
             EXPECT_EQ(SingleInstance(f.dir.path(), f.folders).claim(second, {}, quick, nullptr).kind,
                       Kind::notHandedOver);
         },
         "nu a fost contactat (fără răspuns în 0 s); nu erau fișiere de predat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder f;
        FileLock first(f.lock);
        ASSERT_EQ(first.takeExclusive(), FileLock::State::held);
        const qint64 from = QFileInfo(Log::url()).size();
        c.run(f, first);
        QFile log(Log::url());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly) && log.seek(from));
        const QString written = QString::fromUtf8(log.readAll());
        EXPECT_TRUE(written.contains(QString::fromUtf8(c.said))) << written.left(2000).toStdString();
        EXPECT_FALSE(written.contains(QStringLiteral("nu au fost predate (fără răspuns în 0 s): \n")));
        EXPECT_LT(longestLineSince(from), 5000);
    }
}

// The support folder is removed and made again while an owner holds it: the
// owner claims the new folder, its lock and its socket, so that a later
// start hands its files to it instead of owning the session a second time.
// Where a start took the new lock before the owner looked, the owner writes
// no more of the session, and says so once.
TEST(SingleInstance, AnOwnerClaimsItsSupportFolderMadeAgainOrLetsItsSessionGo) {
    for (const bool startFirst : {false, true}) {
        SCOPED_TRACE(startFirst ? "a start took the new folder first" : "the owner looks first");
        Folder f;
        FileLock lock(f.lock);
        ASSERT_EQ(lock.takeExclusive(), FileLock::State::held);
        SingleInstance owner(f.dir.path(), f.folders);
        ASSERT_TRUE(owner.listen(lock));
        SupportHold hold(f.dir.path(), owner, lock);
        int claimed = 0, lost = 0;
        QObject::connect(&hold, &SupportHold::claimed, [&] { ++claimed; });
        QObject::connect(&hold, &SupportHold::sessionLost, [&] { ++lost; });
        ASSERT_TRUE(hold.check());
        QStringList opened;
        QObject::connect(&owner, &SingleInstance::filesOpened, [&](const QStringList& got) { opened << got; });

        ASSERT_TRUE(QDir(f.dir.path()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(f.dir.path()));
        FileLock second(f.lock);
        if (startFirst) ASSERT_EQ(second.takeExclusive(), FileLock::State::held);
        EXPECT_EQ(hold.check(), !startFirst);
        EXPECT_EQ(hold.check(), !startFirst);
        EXPECT_EQ(hold.lost(), startFirst);
        EXPECT_EQ(claimed, startFirst ? 0 : 1);
        EXPECT_EQ(lost, startFirst ? 1 : 0);
        if (startFirst) {
            EXPECT_FALSE(lock.held()) << "the folder it held, wherever it went, is let go";
            continue;
        }
        EXPECT_FALSE(lock.held());
        EXPECT_TRUE(hold.lock().held());
        const QStringList files{QStringLiteral("/m/b.wav")};
        const auto handed =
            claimBeside([&] { return SingleInstance(f.dir.path(), f.folders).claim(second, files, kQuick, nullptr); });
        EXPECT_EQ(handed.kind, Kind::handedOver);
        for (int i = 0; i < 20 && opened.isEmpty(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(opened, files);
    }
}

// The support folder removed (an uninstall) stays gone while the owner
// runs: the owner makes it again only to write its session there, and
// claims it at once when someone else makes it again.
TEST(SingleInstance, AnOwnerLeavesItsSupportFolderGoneUntilItIsMadeAgain) {
    Folder f;
    FileLock lock(f.lock);
    ASSERT_EQ(lock.takeExclusive(), FileLock::State::held);
    SingleInstance owner(f.dir.path(), f.folders);
    ASSERT_TRUE(owner.listen(lock));
    SupportHold hold(f.dir.path(), owner, lock);
    int claimed = 0;
    QObject::connect(&hold, &SupportHold::claimed, [&] { ++claimed; });
    ASSERT_TRUE(QDir(f.dir.path()).removeRecursively());
    // Turns the event loop until `done`, for at most `ms`.
    const auto turnUntil = [](const std::function<bool()>& done, int ms = 10000) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    };
    // The watch's word on the removal comes within this time or never.
    EXPECT_FALSE(turnUntil([&] { return QFileInfo::exists(f.dir.path()); }, 300)) << "made again by the watch";
    EXPECT_EQ(claimed, 0);
    ASSERT_TRUE(QDir().mkpath(f.dir.path()));
    EXPECT_TRUE(turnUntil([&] { return claimed == 1; })) << "not claimed as it was made again";
    EXPECT_TRUE(hold.lock().held());
    EXPECT_TRUE(hold.lock().stillNamed());

    ASSERT_TRUE(QDir(f.dir.path()).removeRecursively());
    EXPECT_TRUE(hold.check()) << "a write of the session";
    EXPECT_TRUE(QFileInfo(f.dir.path()).isDir());
    EXPECT_EQ(claimed, 2);
}
