#include "shell/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include "shell/base/log.h"

namespace zuvo::app {

namespace {

using PlainJson = nlohmann::json;

const QString kCategory = QStringLiteral("app");
const QByteArray kAck = QByteArrayLiteral("ok\n");

QByteArray encodeFiles(const QStringList& files) {
    PlainJson list = PlainJson::array();
    for (const QString& f : files) list.push_back(f.toStdString());
    return QByteArray::fromStdString(list.dump()) + '\n';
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
        // Nobody answered on it (forwardToRunning failed): left by a crash.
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
        if (info.isFile()) files << info.absoluteFilePath();
    }
    return files;
}

} // namespace zuvo::app
