// The hand-over between a later start and the owner: batches within the
// owner's line, the owner's answers in the words of each version, and files
// counted as handed over only once the owner says it has them.
#include "shell/hand_over.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/core/file_lock.h"
#include "shell/core/log.h"
#include "shell/handed_over_files.h"
#include "shell/single_instance.h"
#include "shell/start_claim.h"
#include "shell/tests/single_instance_fixture.h"

using namespace zuvo::app;
using namespace zuvo::app::test;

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

// Earlier versions named the socket after the support folder as spelled,
// links and all: where an earlier version and this one spell it alike
// through a link, they still meet, each way round.
TEST(SingleInstance, VersionsThatSpellTheSupportFolderAlikeThroughALinkMeet) {
    Folder f;
    QTemporaryDir links;
    const QString linked = links.filePath(QStringLiteral("support"));
    ASSERT_TRUE(QFile::link(f.dir.path(), linked));
    const QByteArray id = QCryptographicHash::hash(QDir(linked).absolutePath().toUtf8(), QCryptographicHash::Sha256);
    const QString socket = f.dir.filePath(QStringLiteral("ZUVO-%1.sock").arg(QString::fromLatin1(id.toHex().left(16))));
    const QStringList files{QStringLiteral("/a.wav")};
    {
        SCOPED_TRACE("an earlier owner");
        FileLock first(f.lock);
        ASSERT_EQ(first.takeExclusive(), FileLock::State::held);
        SilentOwner owner(socket, Version::saysDone);
        owner.listen = owner.answer = true;
        owner.start();
        owner.waitUntilListening();
        FileLock second(SingleInstance::lockPathFor(linked));
        const auto left = SingleInstance(linked, f.folders).claim(second, files, kQuick, nullptr);
        owner.finish();
        EXPECT_EQ(left.kind, Kind::handedOver);
        EXPECT_EQ(owner.received, files);
    }
    {
        SCOPED_TRACE("an earlier start");
        FileLock lock(SingleInstance::lockPathFor(linked));
        ASSERT_EQ(lock.takeExclusive(), FileLock::State::held);
        SingleInstance owner(linked, f.folders);
        ASSERT_TRUE(owner.listen(lock));
        QList<QStringList> opened;
        QObject::connect(&owner, &SingleInstance::filesOpened, [&](const QStringList& got) { opened << got; });
        auto answers = std::async(std::launch::async, [&] { return talk(socket, {"[\"/a.wav\"]\n"}); });
        EXPECT_EQ(turnUntil(answers), QList<QByteArray>{"ok\n"});
        turnFor(100);
        EXPECT_EQ(shown(opened), std::vector<std::string>{"/a.wav"});
    }
}

// The owner received a start's file and said it has it, and quits before
// its import takes it (paused between the two): the file was kept where
// the next owner opens it, and is let go once the import has it. A start
// that gave it up has it forgotten.
TEST(SingleInstance, AFileHandedOverAsTheOwnerQuitsBeforeItsImportIsOpenedByTheNextOwner) {
    Folder f;
    const QStringList files{QStringLiteral("/m/b.wav")};
    {
        FileLock lock(f.lock);
        ASSERT_EQ(lock.takeExclusive(), FileLock::State::held);
        SingleInstance owner(f.dir.path(), f.folders);
        HandedOverFiles handed(f.dir.path());
        owner.setKept(&handed);
        ASSERT_TRUE(owner.listen(lock));
        QStringList received;
        QObject::connect(&owner, &SingleInstance::filesOpened, [&](const QStringList& got) {
            received << got;
            (void)letGoAtQuit(owner, lock, nullptr); // the quit, before anything is imported
        });
        FileLock later(f.lock);
        const auto claim =
            claimBeside([&] { return SingleInstance(f.dir.path(), f.folders).claim(later, files, kQuick, nullptr); });
        EXPECT_EQ(claim.kind, Kind::handedOver);
        EXPECT_EQ(received, files);
        EXPECT_FALSE(lock.held());
    }
    FileLock next(f.lock);
    EXPECT_EQ(SingleInstance(f.dir.path(), f.folders).claim(next, {}, kQuick, nullptr).kind, Kind::owner);
    HandedOverFiles handed(f.dir.path());
    EXPECT_EQ(handed.left(), files) << "the file is nowhere";
    handed.given(handed.left());
    handed.settle([](const QString&) { return true; }); // still being imported
    EXPECT_EQ(HandedOverFiles(f.dir.path()).left(), files);
    handed.settle([](const QString&) { return false; });
    EXPECT_FALSE(QFile::exists(HandedOverFiles::pathIn(f.dir.path())));

    ASSERT_TRUE(handed.keep(files));
    handed.forget(files);
    EXPECT_FALSE(QFile::exists(HandedOverFiles::pathIn(f.dir.path())));
}

// A start that opened the kept files and ended before their import had them
// (the import may be what ended it) leaves them out of the next start's
// files; what it was handed meanwhile is kept as ever.
TEST(SingleInstance, AKeptFileIsOpenedOnceFromTheRecord) {
    Folder f;
    const QStringList files{QStringLiteral("/m/b.wav"), QStringLiteral("/m/c.wav")};
    const QStringList later{QStringLiteral("/m/d.wav")};
    ASSERT_TRUE(HandedOverFiles(f.dir.path()).keep(files));
    {
        HandedOverFiles next(f.dir.path());
        EXPECT_EQ(next.left(), files);
        next.opening();
        next.given(next.left());
        ASSERT_TRUE(next.keep(later));
    }
    HandedOverFiles third(f.dir.path());
    EXPECT_EQ(third.left(), later);
    third.opening();
    third.given(third.left());
    third.settle([](const QString&) { return false; });
    EXPECT_FALSE(QFile::exists(HandedOverFiles::pathIn(f.dir.path())));
}
