// One owner of a support folder: a later start hands its files to the owner
// however long the owner is busy, and becomes the owner only once the owner
// is gone. The owner here is a thread of the test holding the lock; the
// pacing is short so that many attempts pass in little time.
#include "shell/single_instance.h"

#include <gtest/gtest.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "model/files/file_lock.h"

using namespace zuvo::app;

namespace {

constexpr SingleInstance::Pacing kQuick{.retryMs = 10, .noticeAfterMs = 100};

// A first instance that holds the lock and, once `answer` is set, takes
// one message and acknowledges it; it counts the files it was given.
struct SilentOwner {
    QString socket;
    std::atomic<bool> listen{false};
    std::atomic<bool> answer{false};
    std::atomic<int> messages{0};
    QStringList received; // read after the thread ended
    std::thread thread;

    explicit SilentOwner(QString socketPath) : socket(std::move(socketPath)) {}
    ~SilentOwner() {
        listen = answer = true;
        if (thread.joinable()) thread.join();
    }

    void start() {
        thread = std::thread([this] {
            while (!listen) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            QLocalServer server;
            QLocalServer::removeServer(socket);
            if (!server.listen(socket)) return;
            while (!answer) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (!server.waitForNewConnection(5000)) return;
            QLocalSocket* peer = server.nextPendingConnection();
            while (!peer->canReadLine() && peer->waitForReadyRead(5000)) {}
            const auto list = nlohmann::json::parse(peer->readLine().toStdString(), nullptr, false);
            for (const auto& f : list) received << QString::fromStdString(f.get<std::string>());
            ++messages;
            peer->write("ok\n");
            peer->waitForBytesWritten(5000);
            peer->disconnectFromServer();
        });
    }
};

struct Folder {
    QTemporaryDir dir;
    QString lock = SingleInstance::lockPathFor(dir.path());
    QString socket = dir.filePath(QStringLiteral("s.sock"));
};

} // namespace

TEST(SingleInstance, BusyOwnerGetsTheFilesOnceHoweverLongItTakesToAnswer) {
    // Listening but silent for 40 attempts, and not yet listening for 40.
    for (const bool listening : {true, false}) {
        Folder f;
        FileLock first(f.lock);
        ASSERT_EQ(first.takeExclusive(), FileLock::State::held);
        SilentOwner owner(f.socket);
        owner.listen = listening;
        owner.start();
        int told = 0;
        std::thread waker;
        FileLock second(f.lock);
        const QStringList files{QStringLiteral("/a/take 1.wav"), QStringLiteral("/b/é.aiff")};
        const auto left = SingleInstance(f.socket).claim(second, files, kQuick, [&] {
            ++told;
            // The owner wakes up well after the start said it waits.
            waker = std::thread([&owner] {
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                owner.listen = true;
                owner.answer = true;
            });
        });
        if (waker.joinable()) waker.join();
        owner.thread.join();
        EXPECT_FALSE(left) << "handed over, nothing to open here";
        EXPECT_FALSE(second.held()) << "the start never took the folder";
        EXPECT_EQ(told, 1);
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
    const auto left = SingleInstance(f.socket).claim(second, files, kQuick, [&] { first.reset(); });
    ASSERT_TRUE(left);
    EXPECT_EQ(*left, files);
    EXPECT_TRUE(second.held());

    // Without an owner the start is the owner at once, with its files.
    Folder g;
    FileLock alone(g.lock);
    EXPECT_EQ(SingleInstance(g.socket).claim(alone, files, kQuick, nullptr), files);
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
