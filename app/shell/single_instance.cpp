#include "shell/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "media/import/audio_kind.h"
#include "shell/base/file_lock.h"
#include "shell/base/log.h"

namespace zuvo::app {

namespace {

using PlainJson = nlohmann::json;

const QString kStartLog = QStringLiteral("app");
const QByteArray kAck = QByteArrayLiteral("ok\n");
const QByteArray kRefused = QByteArrayLiteral("no\n");
const QByteArray kGo = QByteArrayLiteral("go\n");
// How long a probe waits for a connection to be accepted.
constexpr int kProbeMs = 1000;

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

QString ownFolderName() { return QStringLiteral("ZUVO-") + QString::number(::geteuid()); }

// Why `folder` cannot hold the socket, or nothing: it must be a folder of
// this user's that no one else may write in. The user's own "ZUVO-<uid>"
// folder is made when missing.
std::optional<SocketPlaceError::Why> unfit(const QString& folder) {
    using Why = SocketPlaceError::Why;
    const QByteArray name = QFile::encodeName(folder);
    const bool own = QFileInfo(folder).fileName() == ownFolderName();
    if (own && ::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) return Why::cannotMake;
    struct stat st {};
    if ((own ? ::lstat(name.constData(), &st) : ::stat(name.constData(), &st)) != 0) return Why::cannotMake;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return Why::notPrivate;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !(own && ::chmod(name.constData(), 0700) == 0))
        return Why::notPrivate;
    return std::nullopt;
}

} // namespace

QString SocketPlaceError::message() const {
    QStringList parts;
    for (const Refusal& r : refusals) {
        const QString why = r.why == Why::tooLong      ? QStringLiteral("calea e prea lungă pentru un soclu local")
                            : r.why == Why::notPrivate ? QStringLiteral("nu este un dosar doar al utilizatorului")
                                                       : QStringLiteral("nu poate fi creat");
        parts << r.folder + QStringLiteral(": ") + why;
    }
    return parts.join(QStringLiteral("; "));
}

SingleInstance::SingleInstance(const QString& socketPath, QObject* parent) : QObject(parent), path_(socketPath) {}

SingleInstance::~SingleInstance() = default;

QStringList SingleInstance::socketFolders() {
    QStringList folders;
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) folders << QDir::cleanPath(runtime);
    for (const QString& temporary : {QDir::tempPath(), QStringLiteral("/tmp")}) {
        const QString own = QDir::cleanPath(temporary) + QLatin1Char('/') + ownFolderName();
        if (!folders.contains(own)) folders << own;
    }
    return folders;
}

Result<QString, SocketPlaceError> SingleInstance::socketPathFor(const QString& supportDir, const QStringList& folders) {
    const QByteArray id =
        QCryptographicHash::hash(QDir(supportDir).absolutePath().toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    const QString name = QStringLiteral("/ZUVO-") + QString::fromLatin1(id) + QStringLiteral(".sock");
    SocketPlaceError error;
    for (const QString& folder : folders) {
        const QString path = folder + name;
        if (QFile::encodeName(path).size() > kMaxSocketPathBytes) {
            error.refusals.append({folder, SocketPlaceError::Why::tooLong});
            continue;
        }
        if (const auto why = unfit(folder)) {
            error.refusals.append({folder, *why});
            continue;
        }
        return path;
    }
    return error;
}

QString SingleInstance::lockPathFor(const QString& supportDir) {
    return QDir(supportDir).filePath(QStringLiteral("owner.lock"));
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

bool SingleInstance::answers() const {
    if (path_.isEmpty()) return false;
    QLocalSocket probe;
    probe.connectToServer(path_);
    const bool connected = probe.waitForConnected(kProbeMs);
    const bool queueFull = !connected && probe.error() == QLocalSocket::SocketTimeoutError;
    probe.abort();
    return connected || queueFull;
}

SingleInstance::Claim SingleInstance::claim(FileLock& owner, const QStringList& files, const Pacing& pacing,
                                            const std::function<void()>& busy) const {
    const auto messages = messagesFor(files);
    qsizetype next = 0;   // the first message the owner has not taken
    qsizetype handed = 0; // the files it took
    QLocalSocket socket;
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    bool told = false;
    bool lockUnusable = false;
    bool othersAnswer = false;
    const auto waited = [&] {
        if (told || clock.elapsed() < pacing.noticeAfterMs) return;
        told = true;
        Log::write(kStartLog, QStringLiteral("ZUVO rulează deja și nu răspunde încă; se reîncearcă"));
        if (busy) busy();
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
            // another process answers on the socket.
            const FileLock::State state = owner.takeExclusive();
            if (state == FileLock::State::held) {
                if (!answers()) return Claim{Claim::Kind::owner, files.mid(handed), Claim::Reason::none, lockUnusable};
                owner.release();
                if (!std::exchange(othersAnswer, true))
                    Log::write(kStartLog, QStringLiteral("AVERTISMENT: zăvorul dosarului de suport era liber, dar "
                                                         "un alt proces răspunde pe ") +
                                              path_ + QStringLiteral("; fișierele i se predau lui"));
            } else if (state == FileLock::State::unavailable) {
                if (!std::exchange(lockUnusable, true))
                    Log::write(kStartLog,
                               QStringLiteral("AVERTISMENT: dosarul de suport nu poate fi rezervat: ") + owner.error());
                if (!answers()) return notHanded(Claim::Reason::noOneAnswers);
            }
            if (clock.elapsed() >= pacing.giveUpAfterMs) return notHanded(Claim::Reason::ownerSilent);
            // Hand the files over one message at a time, on one connection
            // per message.
            answer.clear();
            socket.connectToServer(path_);
            if (!socket.waitForConnected(pacing.retryMs)) { // not listening yet
                socket.abort();
                pause();
                continue;
            }
            socket.write(messages[next].first);
        }
        socket.waitForReadyRead(pacing.retryMs);
        answer += socket.readAll();
        if (answer.startsWith(kAck)) {
            socket.write(kGo);
            socket.waitForBytesWritten(pacing.retryMs);
            socket.disconnectFromServer();
            socket.abort();
            handed += messages[next].second;
            if (++next == messages.size()) return Claim{Claim::Kind::handedOver, {}, Claim::Reason::none, lockUnusable};
            continue;
        }
        if (answer.startsWith(kRefused)) {
            socket.abort();
            return notHanded(Claim::Reason::ownerRefused);
        }
        if (socket.state() != QLocalSocket::ConnectedState || answer.size() >= kAck.size()) {
            socket.abort(); // closed without taking the files: send them again
            pause();
            continue;
        }
        if (clock.elapsed() >= pacing.giveUpAfterMs) {
            socket.abort(); // the owner never gets a "go" for them
            return notHanded(Claim::Reason::ownerSilent);
        }
        waited();
    }
}

Result<void, QString> SingleInstance::listen() {
    const QByteArray name = QFile::encodeName(path_);
    struct stat st {};
    if (::lstat(name.constData(), &st) == 0) {
        // Only a socket no one answers on, left by a crash, is replaced.
        if (!S_ISSOCK(st.st_mode)) return QStringLiteral("în locul soclului %1 este altceva").arg(path_);
        if (answers()) return QStringLiteral("un alt proces răspunde pe %1").arg(path_);
        ::unlink(name.constData());
    }
    // The folder is the user's alone (socketPathFor), and the socket is
    // made in place: an item made meanwhile makes the listening fail
    // instead of being replaced.
    server_ = new QLocalServer(this);
    if (!server_->listen(path_)) {
        const QString error = path_ + QStringLiteral(": ") + server_->errorString();
        delete server_;
        server_ = nullptr;
        return error;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
    return {};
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
                const QStringList files = line == kGo ? **taken : QStringList();
                const bool go = line == kGo;
                if (go) taken->reset();
                socket->disconnectFromServer();
                if (!go) return;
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
