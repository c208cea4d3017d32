// One owner of a support folder: a later start hands its files to the owner
// while the owner is busy, up to a bound, and becomes the owner only once the
// owner is gone and no other process answers on the socket. The owner here is
// a thread of the test holding the lock; the pacing is short so that many
// attempts pass in little time.
#include "shell/single_instance.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "model/files/tests/scripted_dialogs.h"
#include "shell/base/file_lock.h"
#include "shell/qt_dialogs.h"
#include "shell/start_claim.h"
#include "shell/tests/unwritable_folder.h"

using namespace zuvo::app;

namespace {

constexpr SingleInstance::Pacing kQuick{.retryMs = 10, .noticeAfterMs = 100, .giveUpAfterMs = 10000};
using Kind = SingleInstance::Claim::Kind;
using Reason = SingleInstance::Claim::Reason;

// A first instance that listens once `listen` is set and, once `answer` is
// set, takes one message and acknowledges it; it counts the files it was
// given. Until then connections wait in its queue, as they do for a paused
// process; connections that carry nothing (probes) are passed over.
struct SilentOwner {
    QString socket;
    std::atomic<bool> listen{false};
    std::atomic<bool> answer{false};
    std::atomic<bool> listening{false}; // set once connections are queued, not just once the name exists
    std::atomic<int> messages{0};
    QStringList received; // read after the thread ended
    std::thread thread;

    explicit SilentOwner(QString socketPath) : socket(std::move(socketPath)) {}
    ~SilentOwner() {
        listen = answer = true;
        if (thread.joinable()) thread.join();
    }

    // The socket's name exists once it is bound, a moment before the server
    // listens: a connection in between is refused.
    void waitUntilListening() const {
        while (!listening) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    void start() {
        thread = std::thread([this] {
            while (!listen) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            QLocalServer server;
            QLocalServer::removeServer(socket);
            if (!server.listen(socket)) return;
            listening = true;
            while (!answer) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < 10000) {
                if (!server.hasPendingConnections() && !server.waitForNewConnection(100)) continue;
                std::unique_ptr<QLocalSocket> peer(server.nextPendingConnection());
                while (!peer->canReadLine() && peer->waitForReadyRead(200)) {}
                if (!peer->canReadLine()) continue;
                const auto list = nlohmann::json::parse(peer->readLine().toStdString(), nullptr, false);
                for (const auto& f : list) received << QString::fromStdString(f.get<std::string>());
                ++messages;
                peer->write("ok\n");
                peer->waitForBytesWritten(5000);
                while (!peer->canReadLine() && peer->waitForReadyRead(200)) {}
                if (peer->readLine() == "go\n") {
                    peer->write("done\n");
                    peer->waitForBytesWritten(5000);
                }
                peer->disconnectFromServer();
                return;
            }
        });
    }
};

// A support folder whose socket goes in the folder itself.
struct Folder {
    QTemporaryDir dir;
    QString lock = SingleInstance::lockPathFor(dir.path());
    QStringList folders{dir.path()};
    QString socket = SocketPlaces(dir.path(), folders).pathIn(dir.path());
};

} // namespace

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
        owner.thread.join();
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

TEST(SingleInstance, LongFileListsTravelInMessagesWithinTheLimit) {
    QStringList files;
    const QString long_ = QStringLiteral("/") + QString(4000, QLatin1Char('x'));
    for (int i = 0; i < 600; ++i) files << long_ + QString::number(i);
    const auto messages = SingleInstance::messagesFor(files);
    ASSERT_GE(messages.size(), 3);
    qsizetype count = 0;
    QStringList back;
    for (const auto& [bytes, n] : messages) {
        EXPECT_LE(bytes.size(), SingleInstance::kMaxMessageBytes);
        EXPECT_TRUE(bytes.endsWith('\n'));
        const auto list = nlohmann::json::parse(bytes.toStdString());
        EXPECT_EQ(qsizetype(list.size()), n);
        for (const auto& item : list) back << QString::fromStdString(item.get<std::string>());
        count += n;
    }
    EXPECT_EQ(count, files.size());
    EXPECT_EQ(back, files);
    EXPECT_EQ(SingleInstance::messagesFor({}), (QList<std::pair<QByteArray, qsizetype>>{{"[]\n", 0}}));
}

namespace {

// Each way the owner lock can be unusable: an item that is not a file in
// its place, or a file this user may not open.
struct UnusableLock {
    const char* name;
    std::function<bool(const QString&)> make;
    bool needsNonRoot = false;
};

const UnusableLock kUnusableLocks[] = {
    {"folder", [](const QString& p) { return QDir().mkpath(p); }},
    {"pipe", [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; }},
    {"dangling link", [](const QString& p) { return QFile::link(p + QStringLiteral(".gone"), p); }},
    {"file without rights",
     [](const QString& p) {
         QFile f(p);
         return f.open(QIODevice::WriteOnly) && f.setPermissions({});
     },
     true},
};

} // namespace

// Without a usable lock a start never becomes an owner: it gives up at once
// when no process answers on the socket, and hands its files to one that
// answers, even one paused for longer than any fixed wait.
TEST(SingleInstance, WithoutAUsableLockAStartHandsOverOrEnds) {
    const QStringList files{QStringLiteral("/a/take 1.wav")};
    for (const UnusableLock& u : kUnusableLocks) {
        SCOPED_TRACE(u.name);
        if (u.needsNonRoot && ::geteuid() == 0) {
            std::printf("%s: skipped, root may open any file\n", u.name);
            continue;
        }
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
    owner.thread.join();
    EXPECT_EQ(handed.kind, Kind::handedOver);
    EXPECT_TRUE(handed.lockUnusable);
    EXPECT_EQ(owner.messages, 1);
    EXPECT_EQ(owner.received, files);
}

// A lock file replaced under its owner is free to take, but the owner still
// answers on the socket: the start hands its files over and lets the lock go.
TEST(SingleInstance, AStartThatTakesTheLockLeavesTheSessionToAProcessThatAnswers) {
    Folder f;
    SilentOwner owner(f.socket);
    owner.listen = owner.answer = true;
    owner.start();
    owner.waitUntilListening();
    FileLock second(f.lock);
    const QStringList files{QStringLiteral("/b.wav")};
    const auto left = SingleInstance(f.dir.path(), f.folders).claim(second, files, kQuick, nullptr);
    owner.thread.join();
    EXPECT_EQ(left.kind, Kind::handedOver);
    EXPECT_FALSE(second.held());
    EXPECT_EQ(owner.received, files);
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

// A later start as a client of its own: sends `lines` one by one, each once
// the answer to the one before has come, and gives the answers.
QList<QByteArray> talk(const QString& socket, const QList<QByteArray>& lines) {
    QList<QByteArray> answers;
    QLocalSocket peer;
    peer.connectToServer(socket);
    if (!peer.waitForConnected(5000)) return answers;
    for (const QByteArray& line : lines) {
        peer.write(line);
        peer.waitForBytesWritten(5000);
        while (!peer.canReadLine() && peer.waitForReadyRead(5000)) {}
        answers << peer.readLine();
    }
    peer.disconnectFromServer();
    return answers;
}

} // namespace

// The owner acknowledges a message only once it has read it, and opens its
// files only when the start says "go", answering "done": a message it cannot
// read is refused, and files whose start gave up after the "ok" are never
// opened.
TEST(SingleInstance, TheOwnerOpensOnlyFilesItReadAndWasToldToOpen) {
    Folder f;
    FileLock lock(f.lock);
    ASSERT_EQ(lock.takeExclusive(), FileLock::State::held);
    SingleInstance owner(f.dir.path(), f.folders);
    ASSERT_TRUE(owner.listen(lock));
    QList<QStringList> opened;
    QObject::connect(&owner, &SingleInstance::filesOpened, [&](const QStringList& files) { opened << files; });
    const struct {
        const char* name;
        QList<QByteArray> lines;
        QList<QByteArray> answers;
    } cases[] = {
        {"not a list of files", {"{\"a\": 1}\n"}, {"no\n"}},
        {"not JSON", {"[\"/x.wav\"\n"}, {"no\n"}},
        {"a start that gave up", {"[\"/given up.wav\"]\n"}, {"ok\n"}},
        {"a whole hand-over", {"[\"/a.wav\", \"/b.wav\"]\n", "go\n"}, {"ok\n", "done\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answers = std::async(std::launch::async, [&] { return talk(f.socket, c.lines); });
        while (answers.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(answers.get(), c.answers);
    }
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(opened, (QList<QStringList>{{QStringLiteral("/a.wav"), QStringLiteral("/b.wav")}}));
}

// The owner listens in the first folder where it can: its socket's name fits
// a local socket there, the folder is the user's alone (the user's own
// "ZUVO-<uid>" folder is made, for the user only), nothing else has the
// socket's name and something can be made in it. It records where it
// listens in its lock. When no folder will do, the error names each folder
// and why, and what was in the way stays as it was.
TEST(SingleInstance, TheOwnerListensInTheFirstFolderWhereItCan) {
    QTemporaryDir dir;
    const QString own = QStringLiteral("ZUVO-") + QString::number(::geteuid());
    const QString deep = dir.filePath(QString(120, QLatin1Char('d')).replace(40, 1, QLatin1Char('/')));
    const QString shared = dir.filePath(QStringLiteral("shared"));
    const QString fileInTheWay = dir.filePath(QStringLiteral("file/") + own);
    const QString taken = dir.filePath(QStringLiteral("taken"));
    const QString readOnly = dir.filePath(QStringLiteral("read-only"));
    for (const QString& folder :
         {deep, shared, taken, readOnly, dir.filePath(QStringLiteral("file")), dir.filePath(QStringLiteral("tmp"))})
        ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0777), 0);
    QFile(fileInTheWay).open(QIODevice::WriteOnly);
    const QString notes = SocketPlaces(dir.path(), {}).pathIn(taken);
    {
        QFile f(notes);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("the editor's") == 12);
    }
    const UnwritableFolder unwritable(readOnly);
    const QString made = dir.filePath(QStringLiteral("tmp/") + own);
    using Why = SocketPlaceError::Why;
    const QString lockPath = SingleInstance::lockPathFor(dir.path());

    {
        FileLock lock(lockPath);
        ASSERT_EQ(lock.takeExclusive(), FileLock::State::held);
        SingleInstance none(dir.path(), {deep, shared, fileInTheWay, taken, readOnly});
        const auto refused = none.listen(lock);
        ASSERT_FALSE(refused);
        const auto& refusals = refused.error().refusals;
        ASSERT_EQ(refusals.size(), unwritable.made() ? 5 : 4);
        EXPECT_EQ(refusals[0].why, Why::tooLong);
        EXPECT_EQ(refusals[1].why, Why::notPrivate);
        EXPECT_EQ(refusals[2].why, Why::notPrivate);
        EXPECT_EQ(refusals[2].folder, fileInTheWay);
        EXPECT_EQ(refusals[3].why, Why::inTheWay);
        if (unwritable.made()) EXPECT_EQ(refusals[4].why, Why::cannotListen);
        else std::printf("an unwritable folder: skipped, the system lets this user write anywhere\n");
        EXPECT_EQ(QFile(fileInTheWay).size(), 0) << "left as it was";
        QFile f(notes);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly) && f.readAll() == "the editor's");
    }

    FileLock lock(lockPath);
    ASSERT_EQ(lock.takeExclusive(), FileLock::State::held);
    SingleInstance owner(dir.path(), {deep, shared, fileInTheWay, taken, readOnly, made});
    const auto found = owner.listen(lock);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->startsWith(made + QLatin1Char('/')));
    EXPECT_LE(QFile::encodeName(*found).size(), SocketPlaces::kMaxSocketPathBytes);
    EXPECT_EQ(QFileInfo(made).permissions() & (QFile::WriteGroup | QFile::WriteOther | QFile::ReadOther),
              QFileDevice::Permissions());
    EXPECT_EQ(lock.content(4096), SocketPlaces::recordOf(*found));
    EXPECT_TRUE(owner.answers(lock));
}

// Listening never takes the place of something else: a file in the socket's
// place, or a socket another process answers on, stays as it is and the
// listening fails; a socket no one answers on (left by a crash) is replaced.
TEST(SingleInstance, ListeningReplacesOnlyASocketNoOneAnswersOn) {
    using Why = SocketPlaceError::Why;
    Folder f;
    FileLock lock(f.lock);
    ASSERT_EQ(lock.takeExclusive(), FileLock::State::held);
    {
        QFile file(f.socket);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("notes");
    }
    const auto inTheWay = SingleInstance(f.dir.path(), f.folders).listen(lock);
    ASSERT_FALSE(inTheWay);
    EXPECT_EQ(inTheWay.error().refusals.value(0).why, Why::inTheWay);
    EXPECT_EQ(QFile(f.socket).size(), 5);
    QFile::remove(f.socket);

    {
        QLocalServer other;
        ASSERT_TRUE(other.listen(f.socket));
        // Nothing more is tried once another process answers.
        QTemporaryDir next;
        const auto taken = SingleInstance(f.dir.path(), {f.dir.path(), next.path()}).listen(lock);
        ASSERT_FALSE(taken);
        EXPECT_EQ(taken.error().refusals.size(), 1);
        EXPECT_EQ(taken.error().refusals.value(0).why, Why::othersAnswer);
        QLocalSocket client;
        client.connectToServer(f.socket);
        EXPECT_TRUE(client.waitForConnected(1000) && other.waitForNewConnection(1000)) << "the other still answers";
    }

    // A socket bound and closed without being removed.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, QFile::encodeName(f.socket).constData(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    SingleInstance owner(f.dir.path(), f.folders);
    EXPECT_TRUE(owner.listen(lock));
    EXPECT_TRUE(owner.answers(lock));
}

namespace {

// Runs `claim` on a thread of its own while this thread turns the event
// loop, as an owner in the same process needs.
SingleInstance::Claim claimBeside(const std::function<SingleInstance::Claim()>& claim) {
    auto done = std::async(std::launch::async, claim);
    while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done.get();
}

} // namespace

// A start whose own folders are not the owner's (another XDG_RUNTIME_DIR,
// none at all) reaches the owner where its lock says it listens.
TEST(SingleInstance, AStartReachesTheOwnerWhereItsLockSaysItListens) {
    Folder f;
    QTemporaryDir elsewhere;
    FileLock ownerLock(f.lock);
    ASSERT_EQ(ownerLock.takeExclusive(), FileLock::State::held);
    SingleInstance owner(f.dir.path(), {elsewhere.path()});
    ASSERT_TRUE(owner.listen(ownerLock));
    QStringList opened;
    QObject::connect(&owner, &SingleInstance::filesOpened, [&](const QStringList& files) { opened << files; });

    QTemporaryDir ownFolder;
    const QStringList files{QStringLiteral("/m/take 1.wav")};
    FileLock lock(f.lock);
    const auto left = claimBeside(
        [&] { return SingleInstance(f.dir.path(), {ownFolder.path()}).claim(lock, files, kQuick, nullptr); });
    EXPECT_EQ(left.kind, Kind::handedOver);
    for (int i = 0; i < 20 && opened.isEmpty(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(opened, files);
}

// What the lock says is trusted only for a socket of the user's, named after
// the support folder, in a folder of the user's alone: a start never
// connects anywhere else, however the record came to name it.
TEST(SingleInstance, ARecordNamingAnotherPlaceIsPassedOver) {
    Folder f;
    const QString name = SocketPlaces(f.dir.path(), {}).name();
    const QString shared = f.dir.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0777), 0);
    const QString linked = f.dir.filePath(QStringLiteral("linked"));
    ASSERT_TRUE(QFile::link(shared, linked));
    const struct {
        const char* name;
        QString listensOn;
        QString recorded;
    } cases[] = {
        {"a folder others may write in", shared + '/' + name, shared + '/' + name},
        {"a link to that folder", shared + '/' + name, linked + '/' + name},
        {"another socket's name", f.dir.filePath(QStringLiteral("other.sock")),
         f.dir.filePath(QStringLiteral("other.sock"))},
        {"a relative path", f.socket, QStringLiteral("./") + name},
    };
    const SingleInstance::Pacing quick{.retryMs = 10, .noticeAfterMs = 100, .giveUpAfterMs = 300};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileLock first(f.lock);
        ASSERT_EQ(first.takeExclusive(), FileLock::State::held);
        ASSERT_TRUE(first.setContent(SocketPlaces::recordOf(c.recorded)));
        QLocalServer::removeServer(c.listensOn);
        QLocalServer elsewhere;
        ASSERT_TRUE(elsewhere.listen(c.listensOn));
        QTemporaryDir ownFolder;
        FileLock lock(f.lock);
        const auto left =
            SingleInstance(f.dir.path(), {ownFolder.path()}).claim(lock, {QStringLiteral("/a.wav")}, quick, nullptr);
        EXPECT_EQ(left.kind, Kind::notHandedOver);
        EXPECT_FALSE(elsewhere.hasPendingConnections() || elsewhere.waitForNewConnection(0)) << "it connected there";
    }
}

// A start counts its files as handed over only once the owner says it has
// them: an owner that ends after its "ok", before it could answer the "go",
// leaves the files with the start, which becomes the owner and opens them.
TEST(SingleInstance, FilesAreHandedOverOnlyWhenTheOwnerSaysItHasThem) {
    Folder f;
    auto first = std::make_unique<FileLock>(f.lock);
    ASSERT_EQ(first->takeExclusive(), FileLock::State::held);
    std::atomic<bool> listening{false};
    std::thread dying([&] {
        QLocalServer server;
        if (!server.listen(f.socket)) return;
        listening = true;
        if (!server.waitForNewConnection(10000)) return;
        std::unique_ptr<QLocalSocket> peer(server.nextPendingConnection());
        while (!peer->canReadLine() && peer->waitForReadyRead(5000)) {}
        peer->readLine();
        peer->write("ok\n");
        peer->waitForBytesWritten(5000);
        while (!peer->canReadLine() && peer->waitForReadyRead(5000)) {}
        peer->abort(); // ends with the "go" unanswered
        server.close();
        first.reset();
    });
    while (!listening) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    FileLock second(f.lock);
    const QStringList files{QStringLiteral("/a.wav")};
    const auto left = SingleInstance(f.dir.path(), f.folders).claim(second, files, kQuick, nullptr);
    dying.join();
    EXPECT_EQ(left.kind, Kind::owner);
    EXPECT_EQ(left.files, files);
}

// Every way a start ends without opening the session is said in a window
// (a start from the file manager has no terminal), naming the files it did
// not open and what to do; the owner says nothing and listens.
TEST(StartClaim, EachWayAStartEndsIsSaidInAWindow) {
    const Lang en = Lang::en;
    const SingleInstance::Pacing quick{.retryMs = 10, .noticeAfterMs = 100, .giveUpAfterMs = 1000};
    const QStringList files{QStringLiteral("/m/take 1.wav"), QStringLiteral("/m/room tone.aiff")};
    const QString notOpened = QStringLiteral("Not opened: take 1.wav, room tone.aiff");
    struct Outcome {
        StartClaim claim;
        std::vector<Alert> alerts;
    };
    const auto run = [&](Folder& f, FileLock& lock, const QStringList& folders) {
        ScriptedDialogs dialogs;
        dialogs.alertAnswers = {0};
        SingleInstance instance(f.dir.path(), folders);
        Outcome out{claimStart(instance, lock, files, dialogs, en, quick, nullptr), dialogs.alerts};
        if (out.claim.files) {
            EXPECT_TRUE(instance.answers(lock)) << "the owner listens";
        }
        return out;
    };

    {
        SCOPED_TRACE("no place for the socket");
        Folder f;
        const QString deep = f.dir.filePath(QString(100, QLatin1Char('d')));
        const QString shared = f.dir.filePath(QStringLiteral("shared"));
        ASSERT_TRUE(QDir().mkpath(shared) && QDir().mkpath(deep));
        ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0777), 0);
        QFile(f.socket).open(QIODevice::WriteOnly);
        FileLock lock(f.lock);
        const Outcome o = run(f, lock, {deep, shared, f.dir.path()});
        EXPECT_EQ(o.claim.status, 1);
        EXPECT_FALSE(o.claim.files);
        ASSERT_EQ(o.alerts.size(), 1u);
        EXPECT_EQ(o.alerts[0].message, L(K::startSocketTitle, en));
        for (const QString& part :
             {deep + QStringLiteral(" (the path is too long for a local socket)"),
              shared + QStringLiteral(" (it is not a folder of yours alone)"),
              f.dir.path() + QStringLiteral(" (something else has the socket's name there)"), notOpened})
            EXPECT_TRUE(o.alerts[0].informative.contains(part)) << o.alerts[0].informative.toStdString();
    }
    {
        SCOPED_TRACE("a lock that cannot be used, no one answering");
        Folder f;
        ASSERT_TRUE(QDir().mkpath(f.lock));
        FileLock lock(f.lock);
        const Outcome o = run(f, lock, f.folders);
        EXPECT_EQ(o.claim.status, 1);
        ASSERT_EQ(o.alerts.size(), 1u);
        EXPECT_EQ(o.alerts[0].message, L(K::startLockTitle, en));
        for (const QString& part : {f.lock, L(K::startLockNotAFile, en), notOpened})
            EXPECT_TRUE(o.alerts[0].informative.contains(part)) << o.alerts[0].informative.toStdString();
    }
    {
        SCOPED_TRACE("a lock that cannot be used, files handed over");
        Folder f;
        ASSERT_TRUE(QDir().mkpath(f.lock));
        SilentOwner owner(f.socket);
        owner.listen = owner.answer = true;
        owner.start();
        owner.waitUntilListening();
        FileLock lock(f.lock);
        const Outcome o = run(f, lock, f.folders);
        owner.thread.join();
        EXPECT_EQ(o.claim.status, 0);
        EXPECT_EQ(owner.received, files);
        ASSERT_EQ(o.alerts.size(), 1u);
        EXPECT_TRUE(o.alerts[0].informative.contains(L(K::startHandedOver, en)));
        EXPECT_FALSE(o.alerts[0].informative.contains(QStringLiteral("Not opened")));
    }
    {
        SCOPED_TRACE("an owner that does not answer");
        Folder f;
        FileLock first(f.lock);
        ASSERT_EQ(first.takeExclusive(), FileLock::State::held);
        FileLock lock(f.lock);
        const Outcome o = run(f, lock, f.folders);
        EXPECT_EQ(o.claim.status, 1);
        ASSERT_EQ(o.alerts.size(), 1u);
        EXPECT_EQ(o.alerts[0].message, L(K::startSilentTitle, en));
        for (const QString& part : {QStringLiteral("within 1\u00a0s"), notOpened})
            EXPECT_TRUE(o.alerts[0].informative.contains(part)) << o.alerts[0].informative.toStdString();
    }
    {
        SCOPED_TRACE("the owner");
        Folder f;
        FileLock lock(f.lock);
        const Outcome o = run(f, lock, f.folders);
        EXPECT_EQ(o.claim.files, files);
        EXPECT_TRUE(o.alerts.empty());
        EXPECT_TRUE(lock.held());
    }
}

namespace {

// The alerts on screen, each grabbed once shown and then closed.
class GrabbedDialogs final : public Dialogs {
public:
    explicit GrabbedDialogs(QString file) : file_(std::move(file)) {}
    std::optional<SaveAnswer> save(const SavePanel&) override { return std::nullopt; }
    std::optional<QString> open(const OpenPanel&) override { return std::nullopt; }
    int alert(const Alert& alert) override {
        QTimer::singleShot(300, [this] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box) return ADD_FAILURE() << "no window " << file_.toStdString();
            EXPECT_TRUE(box->grab().save(file_)) << file_.toStdString();
            box->close();
        });
        return onScreen_.alert(alert);
    }

private:
    QString file_;
    QtDialogs onScreen_;
};

} // namespace

// Grabs for review by eye, written only when ZUVO_GRABS names a folder
// (tools/window-grabs.sh): the windows of a start that ends, in each
// language, with long file names.
TEST(StartClaim, GrabsOfTheWindowsAStartShows) {
    const QString out = qEnvironmentVariable("ZUVO_GRABS");
    if (out.isEmpty()) GTEST_SKIP() << "ZUVO_GRABS names no folder";
    QDir().mkpath(out);
    QStringList files;
    for (int i = 1; i <= 12; ++i)
        files << QStringLiteral("/media/Interviu Maria Popescu/dx_camera_b_dubla_%1_sunet_direct.wav").arg(i);
    const SingleInstance::Pacing quick{.retryMs = 10, .noticeAfterMs = 100, .giveUpAfterMs = 1000};
    // Each scene makes its folders and gives those the socket may go in.
    const struct {
        const char* name;
        std::function<QStringList(Folder&, std::unique_ptr<FileLock>&, std::unique_ptr<UnwritableFolder>&)> setUp;
        bool ownerAnswers = false;
    } scenes[] = {
        {"no_socket_place",
         [](Folder& f, std::unique_ptr<FileLock>&, std::unique_ptr<UnwritableFolder>& readOnly) {
             const QString deep = f.dir.filePath(QString(90, QLatin1Char('r')));
             const QString shared = f.dir.filePath(QStringLiteral("shared"));
             const QString run = f.dir.filePath(QStringLiteral("run"));
             for (const QString& folder : {deep, shared, run}) QDir().mkpath(folder);
             ::chmod(QFile::encodeName(shared).constData(), 0777);
             QFile(SocketPlaces(f.dir.path(), {}).pathIn(f.dir.path())).open(QIODevice::WriteOnly);
             readOnly = std::make_unique<UnwritableFolder>(run);
             return QStringList{run, deep, shared, f.dir.path()};
         }},
        {"lock_unusable",
         [](Folder& f, std::unique_ptr<FileLock>&, std::unique_ptr<UnwritableFolder>&) {
             QDir().mkpath(f.lock);
             return f.folders;
         }},
        {"lock_unusable_handed_over",
         [](Folder& f, std::unique_ptr<FileLock>&, std::unique_ptr<UnwritableFolder>&) {
             QDir().mkpath(f.lock);
             return f.folders;
         },
         true},
        {"owner_silent",
         [](Folder& f, std::unique_ptr<FileLock>& first, std::unique_ptr<UnwritableFolder>&) {
             first = std::make_unique<FileLock>(f.lock);
             first->takeExclusive();
             return f.folders;
         }},
    };
    for (const Lang lang : kAllLangs) {
        for (const auto& scene : scenes) {
            Folder f;
            std::unique_ptr<FileLock> first;
            std::unique_ptr<UnwritableFolder> readOnly;
            const QStringList folders = scene.setUp(f, first, readOnly);
            SilentOwner owner(f.socket);
            if (scene.ownerAnswers) {
                owner.listen = owner.answer = true;
                owner.start();
                owner.waitUntilListening();
            }
            FileLock lock(f.lock);
            GrabbedDialogs dialogs(QStringLiteral("%1/start_%2_%3.png").arg(out, scene.name, rawValue(lang)));
            SingleInstance instance(f.dir.path(), folders);
            claimStart(instance, lock, files, dialogs, lang, quick, nullptr);
        }
    }
}
