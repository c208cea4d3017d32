#include "shell/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include "media/import/audio_kind.h"
#include "model/files/file_lock.h"
#include "shell/base/log.h"

namespace zuvo::app {

namespace {

using PlainJson = nlohmann::json;

const QString kCategory = QStringLiteral("app");
const QByteArray kAck = QByteArrayLiteral("ok\n");

QByteArray encodeFiles(const PlainJson& list) { return QByteArray::fromStdString(list.dump()) + '\n'; }

QByteArray encodeFiles(const QStringList& files) {
    PlainJson list = PlainJson::array();
    for (const QString& f : files) list.push_back(f.toStdString());
    return encodeFiles(list);
}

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

} // namespace

SingleInstance::SingleInstance(const QString& socketPath, QObject* parent) : QObject(parent), path_(socketPath) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketPathFor(const QString& supportDir) {
    const QByteArray id =
        QCryptographicHash::hash(QDir(supportDir).absolutePath().toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (runtime.isEmpty() || !QFileInfo(runtime).isDir())
        runtime = QDir::tempPath() + QStringLiteral("/ZUVO-") + QString::number(getuid());
    return runtime + QStringLiteral("/ZUVO-") + QString::fromLatin1(id) + QStringLiteral(".sock");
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

std::optional<QStringList> SingleInstance::claim(FileLock& owner, const QStringList& files, const Pacing& pacing,
                                                 const std::function<void()>& busy) const {
    const auto messages = messagesFor(files);
    qsizetype next = 0;   // the first message the owner has not taken
    qsizetype handed = 0; // the files it took
    QLocalSocket socket;
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    bool told = false;
    const auto waited = [&] {
        if (told || clock.elapsed() < pacing.noticeAfterMs) return;
        told = true;
        Log::write(kCategory, QStringLiteral("ZUVO rulează deja și nu răspunde încă; se reîncearcă"));
        if (busy) busy();
    };
    const auto pause = [&] {
        QThread::msleep(static_cast<unsigned long>(pacing.retryMs));
        waited();
    };
    for (;;) {
        const FileLock::State state = owner.takeExclusive();
        if (state == FileLock::State::held) return files.mid(handed);
        if (state == FileLock::State::unavailable) {
            Log::write(kCategory,
                       QStringLiteral("AVERTISMENT: dosarul de suport nu poate fi rezervat: ") + owner.error());
            if (forwardToRunning(files.mid(handed))) return std::nullopt;
            return files.mid(handed);
        }
        // The owner lives: hand the files over one message at a time, on
        // one connection per message, however long it takes to answer.
        if (socket.state() == QLocalSocket::UnconnectedState) {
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
            handed += messages[next].second;
            socket.abort();
            if (++next == messages.size()) return std::nullopt;
            continue;
        }
        if (socket.state() != QLocalSocket::ConnectedState || answer.size() >= kAck.size()) {
            socket.abort(); // closed without taking the files: send them again
            pause();
            continue;
        }
        waited();
    }
}

bool SingleInstance::forwardToRunning(const QStringList& files, int timeoutMs) const {
    QLocalSocket socket;
    socket.connectToServer(path_);
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(encodeFiles(files));
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    QByteArray answer;
    while (answer.size() < kAck.size() && socket.waitForReadyRead(timeoutMs)) answer += socket.readAll();
    return answer.startsWith(kAck);
}

bool SingleInstance::listen() {
    const QFileInfo info(path_);
    if (!QDir().mkpath(info.absolutePath())) return false;
    // A folder we made in the shared temporary folder is the user's alone.
    QFile::setPermissions(info.absolutePath(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path_)) {
        // Only the owner listens: a socket found here was left by a crash.
        QLocalServer::removeServer(path_);
        if (!server_->listen(path_)) {
            Log::write(kCategory,
                       QStringLiteral("AVERTISMENT: instanța unică indisponibilă: ") + server_->errorString());
            delete server_;
            server_ = nullptr;
            return false;
        }
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
    return true;
}

void SingleInstance::onConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() > kMaxMessageBytes) {
                socket->abort();
                return;
            }
            if (!socket->canReadLine()) return;
            const auto files = decodeFiles(socket->readLine(kMaxMessageBytes));
            socket->write(kAck);
            socket->flush();
            socket->disconnectFromServer();
            if (!files) return;
            Log::write(kCategory,
                       QStringLiteral("fișiere primite de la o a doua pornire: ") + QString::number(files->size()));
            if (!files->isEmpty()) emit filesOpened(*files);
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
