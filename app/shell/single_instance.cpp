#include "shell/single_instance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "media/import/audio_kind.h"
#include "shell/base/file_lock.h"
#include "shell/base/log.h"
#include "shell/base/regular_file.h"

namespace zuvo::app {

namespace {

using PlainJson = nlohmann::json;

const QString kStartLog = QStringLiteral("app");
const QByteArray kAck = QByteArrayLiteral("ok\n");
const QByteArray kRefused = QByteArrayLiteral("no\n");
const QByteArray kGo = QByteArrayLiteral("go\n");
const QByteArray kDone = QByteArrayLiteral("done\n");
// How long a probe waits for a connection to be accepted.
constexpr int kProbeMs = 1000;
// The owner's record of where it listens: one path.
constexpr qint64 kMaxRecordBytes = 4096;

QByteArray encodeFiles(const PlainJson& list) { return QByteArray::fromStdString(list.dump()) + '\n'; }

std::optional<QStringList> decodeFiles(const QByteArray& line) {
    const PlainJson doc = PlainJson::parse(line.constBegin(), line.constEnd(), nullptr, false);
    if (!doc.is_array()) return std::nullopt;
    QStringList files;
    for (const PlainJson& v : doc) {
        if (!v.is_string()) return std::nullopt;
        files << QString::fromStdString(v.get<std::string>());
    }
    return files;
}

// Whether a process answers on the socket at `path`: it accepts a
// connection, or its queue of connections is full.
bool answersAt(const QString& path) {
    QLocalSocket probe;
    probe.connectToServer(path);
    const bool connected = probe.waitForConnected(kProbeMs);
    const bool queueFull = !connected && probe.error() == QLocalSocket::SocketTimeoutError;
    probe.abort();
    return connected || queueFull;
}

// Why a server could not listen in `folder`: the system's word for a
// folder where nothing can be made, Qt's otherwise.
QString listenFailure(const QString& folder, const QLocalServer& server) {
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    QString text = server.errorString();
    const QString prefix = QStringLiteral("QLocalServer::listen: ");
    return text.startsWith(prefix) ? text.mid(prefix.size()) : text;
}

// Connects `socket` to the first of `paths` that takes it.
bool connectToFirst(QLocalSocket& socket, const QStringList& paths, int waitMs) {
    for (const QString& path : paths) {
        socket.connectToServer(path);
        if (socket.waitForConnected(waitMs)) return true;
        socket.abort();
    }
    return false;
}

} // namespace

SingleInstance::SingleInstance(const QString& supportDir, QObject* parent)
    : SingleInstance(supportDir, SocketPlaces::defaultFolders(), parent) {}

SingleInstance::SingleInstance(const QString& supportDir, const QStringList& folders, QObject* parent)
    : QObject(parent), places_(supportDir, folders) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::lockPathFor(const QString& supportDir) {
    return QDir(supportDir).filePath(QStringLiteral("owner.lock"));
}

QStringList SingleInstance::reachable(const FileLock& owner) const {
    const auto record = readRegularFile(owner.path(), kMaxRecordBytes);
    return places_.reachable(record ? *record : QByteArray());
}

QList<std::pair<QByteArray, qsizetype>> SingleInstance::messagesFor(const QStringList& files) {
    QList<std::pair<QByteArray, qsizetype>> messages;
    PlainJson list = PlainJson::array();
    std::size_t bytes = 3; // "[]" and the line's end
    for (const QString& f : files) {
        const PlainJson item = f.toStdString();
        const std::size_t size = item.dump().size() + 1;
        if (!list.empty() && bytes + size > std::size_t(kMaxMessageBytes)) {
            messages.append({encodeFiles(list), qsizetype(list.size())});
            list = PlainJson::array();
            bytes = 3;
        }
        list.push_back(item);
        bytes += size;
    }
    if (!list.empty() || messages.isEmpty()) messages.append({encodeFiles(list), qsizetype(list.size())});
    return messages;
}

bool SingleInstance::answers(const FileLock& owner) const {
    const QStringList paths = reachable(owner);
    return std::any_of(paths.cbegin(), paths.cend(), answersAt);
}

SingleInstance::Claim SingleInstance::claim(FileLock& owner, const QStringList& files, const Pacing& pacing,
                                            const Waiting& waiting) const {
    const auto messages = messagesFor(files);
    qsizetype next = 0;   // the first message the owner has not taken
    qsizetype handed = 0; // the files it took
    QLocalSocket socket;
    QByteArray answer;
    bool sentGo = false;
    QElapsedTimer clock;
    clock.start();
    bool told = false;
    bool reached = false; // the last attempt was taken by a socket
    bool lockUnusable = false;
    bool othersAnswer = false;
    const auto waited = [&] {
        if (told || clock.elapsed() < pacing.noticeAfterMs) return;
        told = true;
        Log::write(kStartLog, reached ? QStringLiteral("ZUVO rulează deja și nu răspunde încă; se reîncearcă")
                                      : QStringLiteral("ZUVO rulează deja, dar niciun soclu nu răspunde încă; "
                                                       "se reîncearcă"));
        if (waiting) waiting(reached);
    };
    const auto pause = [&] {
        QThread::msleep(static_cast<unsigned long>(pacing.retryMs));
        waited();
    };
    const auto notHanded = [&](Claim::Reason reason) {
        const QStringList left = files.mid(handed);
        Log::write(kStartLog, QStringLiteral("AVERTISMENT: fișierele nu au fost predate (%1): %2")
                                  .arg(reason == Claim::Reason::noOneAnswers ? QStringLiteral("nimeni nu răspunde")
                                       : reason == Claim::Reason::ownerRefused
                                           ? QStringLiteral("mesaj refuzat")
                                           : QStringLiteral("fără răspuns în %1 s").arg(pacing.giveUpAfterMs / 1000))
                                  .arg(left.join(QStringLiteral(", "))));
        return Claim{Claim::Kind::notHandedOver, left, reason, lockUnusable};
    };
    for (;;) {
        if (socket.state() == QLocalSocket::UnconnectedState) {
            // Who owns the session now: the holder of the lock, unless
            // another process answers.
            const FileLock::State state = owner.takeExclusive();
            if (state == FileLock::State::held) {
                if (!answers(owner))
                    return Claim{Claim::Kind::owner, files.mid(handed), Claim::Reason::none, lockUnusable};
                owner.release();
                if (!std::exchange(othersAnswer, true))
                    Log::write(kStartLog, QStringLiteral("AVERTISMENT: zăvorul dosarului de suport era liber, dar "
                                                         "un alt proces răspunde pe ") +
                                              reachable(owner).join(QStringLiteral(", ")) +
                                              QStringLiteral("; fișierele i se predau lui"));
            } else if (state == FileLock::State::unavailable) {
                if (!std::exchange(lockUnusable, true))
                    Log::write(kStartLog,
                               QStringLiteral("AVERTISMENT: dosarul de suport nu poate fi rezervat: ") + owner.error());
                if (!answers(owner)) return notHanded(Claim::Reason::noOneAnswers);
            }
            if (clock.elapsed() >= pacing.giveUpAfterMs) return notHanded(Claim::Reason::ownerSilent);
            // Hand the files over one message at a time, on one connection
            // per message.
            answer.clear();
            sentGo = false;
            reached = connectToFirst(socket, reachable(owner), pacing.retryMs);
            if (!reached) { // not listening yet
                pause();
                continue;
            }
            socket.write(messages[next].first);
        }
        socket.waitForReadyRead(pacing.retryMs);
        answer += socket.readAll();
        if (!sentGo && answer.startsWith(kAck)) {
            answer.remove(0, kAck.size());
            socket.write(kGo);
            socket.flush();
            sentGo = true;
            continue;
        }
        if (sentGo && answer.startsWith(kDone)) {
            socket.disconnectFromServer();
            socket.abort();
            handed += messages[next].second;
            if (++next == messages.size()) return Claim{Claim::Kind::handedOver, {}, Claim::Reason::none, lockUnusable};
            continue;
        }
        if (!sentGo && answer.startsWith(kRefused)) {
            socket.abort();
            return notHanded(Claim::Reason::ownerRefused);
        }
        if (socket.state() != QLocalSocket::ConnectedState || answer.size() >= (sentGo ? kDone : kAck).size()) {
            socket.abort(); // closed without taking the files: send them again
            pause();
            continue;
        }
        if (clock.elapsed() >= pacing.giveUpAfterMs) {
            socket.abort(); // the owner cannot confirm them any more, and opens none
            return notHanded(Claim::Reason::ownerSilent);
        }
        waited();
    }
}

Result<QString, SocketPlaceError> SingleInstance::listen(FileLock& owner) {
    using Why = SocketPlaceError::Why;
    SocketPlaceError error;
    for (const QString& folder : places_.folders()) {
        const auto refuse = [&](Why why, const QString& detail = QString()) {
            error.refusals.append({folder, why, detail});
        };
        if (const auto why = places_.unfit(folder, true)) {
            refuse(*why);
            continue;
        }
        const QString path = places_.pathIn(folder);
        const QByteArray name = QFile::encodeName(path);
        struct stat st {};
        if (::lstat(name.constData(), &st) == 0) {
            // Only a socket no one answers on, left by a crash, is replaced.
            if (!S_ISSOCK(st.st_mode)) {
                refuse(Why::inTheWay);
                continue;
            }
            if (answersAt(path)) {
                refuse(Why::othersAnswer);
                return error;
            }
            ::unlink(name.constData());
        }
        // The folder is the user's alone, and the socket is made in place:
        // an item made meanwhile makes the listening fail instead of being
        // replaced.
        auto server = std::make_unique<QLocalServer>(this);
        if (!server->listen(path)) {
            refuse(Why::cannotListen, listenFailure(folder, *server));
            continue;
        }
        server_ = server.release();
        connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
        if (!owner.setContent(SocketPlaces::recordOf(path)))
            Log::write(kStartLog, QStringLiteral("AVERTISMENT: locul soclului nu poate fi scris în %1; o pornire din "
                                                 "alt mediu poate să nu ajungă la ZUVO")
                                      .arg(owner.path()));
        if (!error.refusals.isEmpty())
            Log::write(kStartLog, QStringLiteral("soclul ascultă în %1, nu în: %2").arg(path, error.text(Lang::ro)));
        return path;
    }
    return error;
}

void SingleInstance::onConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // The files read and acknowledged, waiting for the start's "go".
        auto taken = std::make_shared<std::optional<QStringList>>();
        connect(socket, &QLocalSocket::disconnected, socket, [socket, taken] {
            if (*taken)
                Log::write(kStartLog, QStringLiteral("AVERTISMENT: o a doua pornire a renunțat la predare; "
                                                     "fișiere nedeschise: ") +
                                          QString::number((*taken)->size()));
            socket->deleteLater();
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, taken] {
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine(kMaxMessageBytes);
                if (!*taken) {
                    // Acknowledged only once read: the start keeps what the
                    // owner could not read.
                    *taken = decodeFiles(line);
                    socket->write(*taken ? kAck : kRefused);
                    socket->flush();
                    if (*taken) continue;
                    Log::write(kStartLog,
                               QStringLiteral("AVERTISMENT: mesaj ilizibil de la o a doua pornire, refuzat"));
                    socket->disconnectFromServer();
                    return;
                }
                if (line != kGo) {
                    socket->disconnectFromServer();
                    return;
                }
                // Opened only while the start waits for the answer: a start
                // that has gone gave them up.
                socket->write(kDone);
                if (!socket->flush()) {
                    socket->abort();
                    return;
                }
                const QStringList files = **taken;
                taken->reset();
                socket->disconnectFromServer();
                Log::write(kStartLog,
                           QStringLiteral("fișiere primite de la o a doua pornire: ") + QString::number(files.size()));
                if (!files.isEmpty()) emit filesOpened(files);
                return;
            }
            if (socket->bytesAvailable() > kMaxMessageBytes) socket->abort();
        });
    }
}

QStringList SingleInstance::filesFromArguments(const QStringList& argv) {
    QStringList files;
    for (qsizetype i = 1; i < argv.size(); ++i) {
        const QString& arg = argv[i];
        if (arg.startsWith(QLatin1Char('-'))) continue;
        const QFileInfo info(arg);
        // A name that was not UTF-8 text goes on too: the import says why it
        // cannot take it.
        if (info.isFile() || undecodableName(arg)) files << info.absoluteFilePath();
    }
    return files;
}

} // namespace zuvo::app
