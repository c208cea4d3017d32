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
#include "shell/core/file_lock.h"
#include "shell/core/log.h"
#include "shell/hand_over.h"
#include "shell/qt_dialogs.h"
#include "shell/start_claim.h"
#include "shell/tests/another_user.h"
#include "shell/tests/unwritable_folder.h"

using namespace zuvo::app;

namespace {

constexpr SingleInstance::Pacing kQuick{.retryMs = 10, .noticeAfterMs = 100, .giveUpAfterMs = 10000};
using Kind = SingleInstance::Claim::Kind;
using Reason = SingleInstance::Claim::Reason;

// The versions an owner or a start may be of: this one, and the earlier
// ones that said no version (their messages are bare lists of files).
enum class Version {
    current,
    opensAtOk, // the owner answers "ok" to any line, opens what it read and closes
    opensAtGo, // "ok" or "no"; at the start's "go" it opens and closes
    saysDone,  // "ok" or "no"; at the "go" it answers "done" and opens
};

// A first instance of `version` that listens once `listen` is set and, once
// `answer` is set, takes the messages it is sent and acknowledges them, as
// that version does, until it is told to stop. Until then connections wait
// in its queue, as they do for a paused process; connections that carry
// nothing (probes) are passed over.
struct SilentOwner {
    QString socket;
    Version version = Version::current;
    std::atomic<bool> listen{false};
    std::atomic<bool> answer{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> listening{false}; // set once connections are queued, not just once the name exists
    std::atomic<int> messages{0};       // lists of files it said it has
    QStringList received;               // the files it opened; read after the thread ended
    std::thread thread;

    explicit SilentOwner(QString socketPath, Version v = Version::current)
        : socket(std::move(socketPath)), version(v) {}
    ~SilentOwner() { finish(); }

    void finish() {
        listen = answer = stop = true;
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
            while (!stop && clock.elapsed() < 15000) {
                if (!server.hasPendingConnections() && !server.waitForNewConnection(20)) continue;
                std::unique_ptr<QLocalSocket> peer(server.nextPendingConnection());
                serve(*peer);
                peer->disconnectFromServer();
            }
        });
    }

private:
    static QByteArray lineFrom(QLocalSocket& peer) {
        while (!peer.canReadLine() && peer.waitForReadyRead(200)) {}
        return peer.canReadLine() ? peer.readLine() : QByteArray();
    }
    static void say(QLocalSocket& peer, const QByteArray& line) {
        peer.write(line);
        peer.waitForBytesWritten(5000);
    }

    void serve(QLocalSocket& peer) {
        const QByteArray line = lineFrom(peer);
        if (line.isEmpty()) return;
        const auto doc = nlohmann::json::parse(line.toStdString(), nullptr, false);
        const bool current = version == Version::current;
        const auto list = current
                              ? (doc.is_object() && doc.value("version", 0) == 2 ? doc.value("files", nlohmann::json())
                                                                                 : nlohmann::json())
                              : doc;
        if (!list.is_array()) {
            say(peer, current ? "no 2\n" : version == Version::opensAtOk ? "ok\n" : "no\n");
            return;
        }
        QStringList files;
        for (const auto& f : list) files << QString::fromStdString(f.get<std::string>());
        ++messages;
        say(peer, current ? "ok 2\n" : "ok\n");
        if (version == Version::opensAtOk) {
            received << files;
            return;
        }
        if (lineFrom(peer) != "go\n") return;
        if (version != Version::opensAtGo) say(peer, "done\n");
        received << files;
    }
};

// A support folder whose socket goes in the folder itself.
struct Folder {
    QTemporaryDir dir;
    QString lock = SingleInstance::lockPathFor(dir.path());
    QStringList folders{dir.path()};
    QString socket = SocketPlaces(dir.path(), folders).pathIn(dir.path());
};

// Runs `claim` on a thread of its own while this thread turns the event
// loop, as an owner in the same process needs.
SingleInstance::Claim claimBeside(const std::function<SingleInstance::Claim()>& claim) {
    auto done = std::async(std::launch::async, claim);
    while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done.get();
}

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

// A long list travels in batches whose message fits the owner's line however
// it is spoken, and each message reads back as its batch.
TEST(SingleInstance, LongFileListsTravelInMessagesWithinTheLimit) {
    QStringList files;
    const QString long_ = QStringLiteral("/") + QString(4000, QLatin1Char('x'));
    for (int i = 0; i < 600; ++i) files << long_ + QString::number(i);
    const QList<QStringList> batches = hand_over::batches(files);
    ASSERT_GE(batches.size(), 3);
    QStringList back;
    for (const QStringList& batch : batches) {
        for (const auto speaks : {hand_over::Speaks::current, hand_over::Speaks::openAtGo}) {
            const QByteArray message = hand_over::message(batch, speaks);
            EXPECT_LE(message.size(), hand_over::kMaxLineBytes);
            EXPECT_TRUE(message.endsWith('\n'));
            const hand_over::Request request = hand_over::readRequest(message);
            EXPECT_EQ(request.files, batch);
            EXPECT_EQ(request.versioned, speaks == hand_over::Speaks::current);
        }
        back << batch;
    }
    EXPECT_EQ(back, files);
    EXPECT_EQ(hand_over::batches({}), QList<QStringList>{{}});
    EXPECT_EQ(hand_over::message({}, hand_over::Speaks::current), "{\"files\":[],\"version\":2}\n");
    EXPECT_EQ(hand_over::message({}, hand_over::Speaks::openAtOk), "[]\n");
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
            ASSERT_TRUE(dead.setContent(SocketPlaces::recordOf(f.socket)));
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
        EXPECT_EQ(lock.content(4096), SocketPlaces::recordOf(*listening));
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

// A later start of its own: sends `lines` one by one, each once the answer
// to the one before has come, and gives the answers. With `leave` it goes
// as soon as its last line is sent, as an earlier start did after its "go";
// `beforeLast` runs between the last answer and the last line.
QList<QByteArray> talk(const QString& socket, const QList<QByteArray>& lines, bool leave = false,
                       const std::function<void()>& beforeLast = {}) {
    QList<QByteArray> answers;
    QLocalSocket peer;
    peer.connectToServer(socket);
    if (!peer.waitForConnected(5000)) return answers;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const bool last = i + 1 == lines.size();
        if (last && beforeLast) beforeLast();
        peer.write(lines[i]);
        peer.waitForBytesWritten(5000);
        if (last && leave) break;
        while (!peer.canReadLine() && peer.waitForReadyRead(5000)) {}
        answers << peer.readLine();
    }
    peer.disconnectFromServer();
    return answers;
}

// Turns the event loop until `done` is ready.
template <typename T>
T turnUntil(std::future<T>& done) {
    while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done.get();
}

// Each list of files opened as one text, for the test's messages.
std::vector<std::string> shown(const QList<QStringList>& opened) {
    std::vector<std::string> out;
    for (const QStringList& files : opened) out.push_back(files.join(QLatin1Char('|')).toStdString());
    return out;
}

void turnFor(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

QByteArray logBytes() {
    QFile log(Log::url());
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

} // namespace

// The owner acknowledges a message only once it has read it, in the words
// of the start's version, and opens each start's files once: a start of this
// version's at the "go" while it waits for the "done"; an earlier start's,
// which says no version, whether it goes at the "ok", at its "go" or waits
// for the "done". A message it cannot read, or of a version it does not
// speak, is refused, and files whose start gave up are never opened.
TEST(SingleInstance, TheOwnerOpensTheFilesOfAStartOfEachVersionOnce) {
    Folder f;
    FileLock lock(f.lock);
    ASSERT_EQ(lock.takeExclusive(), FileLock::State::held);
    SingleInstance owner(f.dir.path(), f.folders);
    ASSERT_TRUE(owner.listen(lock));
    QList<QStringList> opened;
    QObject::connect(&owner, &SingleInstance::filesOpened, [&](const QStringList& files) { opened << files; });
    const QByteArray list = "[\"/a.wav\", \"/b.wav\"]\n";
    const QByteArray message = "{\"version\": 2, \"files\": [\"/a.wav\", \"/b.wav\"]}\n";
    const struct {
        const char* name;
        QList<QByteArray> lines;
        QList<QByteArray> answers;
        bool leave = false;
        bool opens = false;
    } cases[] = {
        {"no version and no list", {"{\"a\": 1}\n"}, {"no 2\n"}},
        {"a later version", {"{\"version\": 3, \"files\": [\"/a.wav\"]}\n"}, {"no 2\n"}},
        {"not JSON", {"[\"/x.wav\"\n"}, {"no\n"}},
        {"this version", {message, "go\n"}, {"ok 2\n", "done\n"}, false, true},
        {"this version, gone after the ok", {message}, {"ok 2\n"}},
        {"earlier, gone at the ok", {list}, {"ok\n"}, false, true},
        {"earlier, gone at its go", {list, "go\n"}, {"ok\n"}, true, true},
        {"earlier, waiting for the done", {list, "go\n"}, {"ok\n", "done\n"}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answers = std::async(std::launch::async, [&] { return talk(f.socket, c.lines, c.leave); });
        EXPECT_EQ(turnUntil(answers), c.answers);
        turnFor(100);
        EXPECT_EQ(shown(opened), c.opens ? std::vector<std::string>{"/a.wav|/b.wav"} : std::vector<std::string>());
        opened.clear();
    }

    // An earlier start gave up while the owner did not turn its event loop:
    // before the owner could say "ok", or after its own "go" once the owner
    // had been held longer than one that goes at once takes.
    const QByteArray before = logBytes();
    {
        auto gone = std::async(std::launch::async, [&] { return talk(f.socket, {list}, true); });
        gone.wait();
        turnFor(200);
    }
    {
        std::atomic<bool> hold{true};
        std::atomic<bool> answered{false};
        auto gone = std::async(std::launch::async, [&] {
            return talk(f.socket, {list, "go\n"}, true, [&] {
                answered = true;
                hold.wait(true);
            });
        });
        while (!answered) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        hold = false;
        hold.notify_all();
        gone.wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        turnFor(200);
    }
    EXPECT_EQ(shown(opened), std::vector<std::string>());
    const QString said = QString::fromUtf8(logBytes().mid(before.size()));
    EXPECT_TRUE(said.contains(QStringLiteral("a plecat înainte de răspuns; fișiere nedeschise: 2")))
        << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("a renunțat la predare; fișiere nedeschise: 2"))) << said.toStdString();
}

// A start hands its files once to an owner of each version, and never sends
// them again once the owner said it has them: its first message says its
// version, which an earlier owner answers in its own words without opening
// anything, and the start then speaks to it as that version did.
TEST(SingleInstance, AStartHandsItsFilesOnceToAnOwnerOfEachVersion) {
    const QStringList files{QStringLiteral("/m/take 1.wav"), QStringLiteral("/m/é.aiff")};
    for (const Version version : {Version::current, Version::opensAtOk, Version::opensAtGo, Version::saysDone}) {
        SCOPED_TRACE(int(version));
        Folder f;
        FileLock first(f.lock);
        ASSERT_EQ(first.takeExclusive(), FileLock::State::held);
        SilentOwner owner(f.socket, version);
        owner.listen = owner.answer = true;
        owner.start();
        owner.waitUntilListening();
        FileLock second(f.lock);
        const auto left = SingleInstance(f.dir.path(), f.folders).claim(second, files, kQuick, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // time for a list sent again
        owner.finish();
        EXPECT_EQ(left.kind, Kind::handedOver);
        EXPECT_EQ(owner.messages, 1);
        EXPECT_EQ(owner.received, files);
    }
}

// The owner listens in the first folder where it can: its socket's name fits
// a local socket there, the folder is the user's alone (the user's own
// "ZUVO-<uid>" folder is made, for the user only), nothing else has the
// socket's name and something can be made in it. It records where it
// listens in its lock. When no folder will do, the error names each folder
// and why, and what was in the way stays as it was. Root may write in any
// folder: run as another user then.
TEST(SingleInstance, TheOwnerListensInTheFirstFolderWhereItCan) {
    ZUVO_RUN_AS_ANOTHER_USER_WHEN_ROOT();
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
    ASSERT_TRUE(unwritable.made()) << "this user can still write in " << readOnly.toStdString();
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
        ASSERT_EQ(refusals.size(), 5);
        EXPECT_EQ(refusals[0].why, Why::tooLong);
        EXPECT_EQ(refusals[1].why, Why::notPrivate);
        EXPECT_EQ(refusals[2].why, Why::notPrivate);
        EXPECT_EQ(refusals[2].folder, fileInTheWay);
        EXPECT_EQ(refusals[3].why, Why::inTheWay);
        EXPECT_EQ(refusals[4].why, Why::cannotListen);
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

// Where neither XDG_RUNTIME_DIR nor TMPDIR is set, "/tmp/ZUVO-<uid>" is the
// environment's one folder, and another local user may make it first: the
// support folder, which no one else can take, is always the last candidate.
TEST(SocketPlaces, TheSupportFolderIsTheLastCandidate) {
    const auto keep = [](const char* name) {
        return std::pair(name, qEnvironmentVariable(name, QStringLiteral("\n")));
    };
    const auto runtime = keep("XDG_RUNTIME_DIR");
    const auto temporary = keep("TMPDIR");
    const QString own = QStringLiteral("ZUVO-") + QString::number(::geteuid());
    const QString support = QStringLiteral("/home/e/.local/share/ZUVO");
    qunsetenv("XDG_RUNTIME_DIR");
    qunsetenv("TMPDIR");
    EXPECT_EQ(SocketPlaces::defaultFolders(support), (QStringList{QStringLiteral("/tmp/") + own, support}));
    QTemporaryDir scratch;
    const QString real = QFileInfo(scratch.path()).canonicalFilePath();
    qputenv("XDG_RUNTIME_DIR", "/run/user/1000");
    qputenv("TMPDIR", QFile::encodeName(scratch.path() + QLatin1Char('/')));
    EXPECT_EQ(SocketPlaces::defaultFolders(support),
              (QStringList{QStringLiteral("/run/user/1000"), real + QLatin1Char('/') + own,
                           QStringLiteral("/tmp/") + own, support}));
    qputenv("TMPDIR", QFile::encodeName(scratch.filePath(QStringLiteral("gone"))));
    EXPECT_EQ(SocketPlaces::defaultFolders(support),
              (QStringList{QStringLiteral("/run/user/1000"), QStringLiteral("/tmp/") + own, support}))
        << "a $TMPDIR that names no folder gives none";
    for (const auto& [name, value] : {runtime, temporary}) {
        if (value == QStringLiteral("\n")) qunsetenv(name);
        else qputenv(name, value.toLocal8Bit());
    }
}

// Listening never takes the place of something else: a file in the socket's
// place, or a socket another process answers on, stays as it is and the
// next folder is tried; a socket no one answers on (left by a crash) is
// replaced.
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
        const auto alone = SingleInstance(f.dir.path(), f.folders).listen(lock);
        ASSERT_FALSE(alone);
        EXPECT_EQ(alone.error().refusals.value(0).why, Why::othersAnswer);
        // The next folder is tried: the owner holds the lock, the other is
        // not an owner.
        QTemporaryDir next;
        SingleInstance owner(f.dir.path(), {f.dir.path(), next.path()});
        const auto taken = owner.listen(lock);
        ASSERT_TRUE(taken);
        EXPECT_TRUE(taken->startsWith(next.path() + QLatin1Char('/')));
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
// them, and never sends them again once it said "ok": an owner that ends
// after its "ok", before it could answer the "go", leaves the files with
// the start, which becomes the owner and opens them; one of this version
// that lives on without saying "done" opened none, and the start names them
// once the bound has passed.
TEST(SingleInstance, FilesAreHandedOverOnlyWhenTheOwnerSaysItHasThem) {
    const struct {
        const char* name;
        Version version;
        bool ends;
        Kind kind;
    } cases[] = {
        {"this version, ending", Version::current, true, Kind::owner},
        {"earlier, ending", Version::saysDone, true, Kind::owner},
        {"this version, living on", Version::current, false, Kind::notHandedOver},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder f;
        auto first = std::make_unique<FileLock>(f.lock);
        ASSERT_EQ(first->takeExclusive(), FileLock::State::held);
        std::atomic<bool> listening{false};
        std::atomic<bool> stop{false};
        std::atomic<int> taken{0};
        std::thread owner([&] {
            QLocalServer server;
            if (!server.listen(f.socket)) return;
            listening = true;
            while (!stop) {
                if (!server.waitForNewConnection(20)) continue;
                std::unique_ptr<QLocalSocket> peer(server.nextPendingConnection());
                while (!peer->canReadLine() && peer->waitForReadyRead(5000)) {}
                const bool versioned = peer->readLine().startsWith('{');
                const bool current = c.version == Version::current;
                peer->write(current ? "ok 2\n" : versioned ? "no\n" : "ok\n");
                peer->waitForBytesWritten(5000);
                if (current != versioned) continue;
                ++taken;
                while (!peer->canReadLine() && peer->waitForReadyRead(5000)) {}
                peer->abort(); // ends with the "go" unanswered
                if (!c.ends) continue;
                server.close();
                first.reset();
                return;
            }
        });
        while (!listening) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        FileLock second(f.lock);
        const QStringList files{QStringLiteral("/a.wav")};
        const SingleInstance::Pacing quick{.retryMs = 10, .noticeAfterMs = 100, .giveUpAfterMs = 1000};
        const auto left = SingleInstance(f.dir.path(), f.folders).claim(second, files, quick, nullptr);
        stop = true;
        owner.join();
        EXPECT_EQ(left.kind, c.kind);
        EXPECT_EQ(left.files, files);
        EXPECT_EQ(taken, 1);
    }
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
        owner.finish();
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
