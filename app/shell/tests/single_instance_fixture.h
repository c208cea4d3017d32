// What the tests of the single instance share: owners of each version, each
// a thread of the test holding the lock, and a support folder whose socket
// goes in the folder itself. The pacing is short so that many attempts pass
// in little time.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "shell/single_instance.h"

namespace zuvo::app::test {

inline constexpr SingleInstance::Pacing kQuick{.retryMs = 10, .noticeAfterMs = 100, .giveUpAfterMs = 10000};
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

// What `owner`, listening at `listening` under its own name, records: the
// paths of its sockets under the names earlier versions give it first.
inline QByteArray recordOfOwner(const SingleInstance& owner, const QString& listening) {
    QStringList paths{listening};
    for (const QString& name : owner.places().names().mid(1))
        paths.prepend(QFileInfo(listening).path() + QLatin1Char('/') + name);
    return SocketPlaces::recordOf(paths);
}

// Runs `claim` on a thread of its own while this thread turns the event
// loop, as an owner in the same process needs.
inline SingleInstance::Claim claimBeside(const std::function<SingleInstance::Claim()>& claim) {
    auto done = std::async(std::launch::async, claim);
    while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done.get();
}

} // namespace zuvo::app::test
