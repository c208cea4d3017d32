#include "shell/single_instance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "media/import/audio_kind.h"
#include "shell/core/file_lock.h"
#include "shell/core/log.h"
#include "shell/core/regular_file.h"
#include "shell/hand_over.h"

namespace zuvo::app {

namespace {

const QString kStartLog = QStringLiteral("app");
// How long a probe waits for a connection to be accepted.
constexpr int kProbeMs = 1000;
// The owner's record of where it listens: a path or two.
constexpr qint64 kMaxRecordBytes = 4096;
// The longest an owner's answer may be: a few words.
constexpr qint64 kMaxAnswerBytes = 4096;
// How soon an earlier start that does not wait for the "done" goes after its
// "go": one that went later had given the files up.
constexpr qint64 kEarlierGoMs = 2000;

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
    : SingleInstance(supportDir, SocketPlaces::defaultFolders(supportDir), parent) {}

SingleInstance::SingleInstance(const QString& supportDir, const QStringList& folders, QObject* parent)
    : QObject(parent), supportDir_(supportDir), places_(supportDir, folders) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::lockPathFor(const QString& supportDir) {
    return QDir(supportDir).filePath(QStringLiteral("owner.lock"));
}

QStringList SingleInstance::reachable(const FileLock& owner) const {
    const auto record = readRegularFile(owner.path(), kMaxRecordBytes);
    return places_.reachable(record ? *record : QByteArray());
}

std::optional<unsigned> SingleInstance::otherUsersOwner(const FileLock& owner) const {
    const uid_t me = ::geteuid();
    // A socket another user's owner recorded, answering.
    const auto record = readRegularFile(owner.path(), kMaxRecordBytes);
    for (const QString& path : SocketPlaces::pathsOf(record ? *record : QByteArray())) {
        struct stat st {};
        if (QDir::isAbsolutePath(path) && ::lstat(QFile::encodeName(path).constData(), &st) == 0 &&
            S_ISSOCK(st.st_mode) && st.st_uid != me && answersAt(path))
            return unsigned(st.st_uid);
    }
    // A support folder another user made, whose lock that user made too.
    struct stat folder {
    }, lock{};
    if (::stat(QFile::encodeName(supportDir_).constData(), &folder) == 0 && folder.st_uid != me &&
        ::lstat(QFile::encodeName(owner.path()).constData(), &lock) == 0 && lock.st_uid == folder.st_uid)
        return unsigned(folder.st_uid);
    return std::nullopt;
}

bool SingleInstance::answers(const FileLock& owner) const {
    const QStringList paths = reachable(owner);
    return std::any_of(paths.cbegin(), paths.cend(), answersAt);
}

SingleInstance::Claim SingleInstance::claim(FileLock& owner, const QStringList& files, const Pacing& pacing,
                                            const Waiting& waiting) const {
    using hand_over::Answer;
    using hand_over::Speaks;
    const QList<QStringList> batches = hand_over::batches(files);
    qsizetype next = 0;   // the first batch the owner has not taken
    qsizetype handed = 0; // the files it took
    // How the owner speaks, as far as its answers told; a versioned
    // message first.
    Speaks speaks = Speaks::current;
    QLocalSocket socket;
    socket.setReadBufferSize(kMaxAnswerBytes);
    QByteArray answer;
    bool sentGo = false;
    // The owner said it has batch `next` but did not say it opened it: it
    // is never sent again.
    bool stranded = false;
    QElapsedTimer clock;
    clock.start();
    bool told = false;
    bool reached = false; // the last attempt was taken by a socket
    bool lockUnusable = false;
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
    const auto notHanded = [&](Claim::Reason reason, unsigned ownerUid = 0) {
        const QStringList left = files.mid(handed);
        const QString why = reason == Claim::Reason::noOneAnswers   ? QStringLiteral("nimeni nu răspunde")
                            : reason == Claim::Reason::ownerRefused ? QStringLiteral("mesaj refuzat")
                            : reason == Claim::Reason::otherUser
                                ? QStringLiteral("sesiunea este a ZUVO al utilizatorului cu uid %1").arg(ownerUid)
                                : QStringLiteral("fără răspuns în %1 s").arg(pacing.giveUpAfterMs / 1000);
        // The files in name order, the first of a flood, each shortened.
        Log::write(
            kStartLog,
            left.isEmpty()
                ? QStringLiteral("AVERTISMENT: ZUVO care rulează nu a fost contactat (%1); nu erau fișiere de "
                                 "predat")
                      .arg(why)
                : QStringLiteral("AVERTISMENT: fișierele nu au fost predate (%1): %2").arg(why, Log::named(left)));
        return Claim{Claim::Kind::notHandedOver, left, reason, lockUnusable, ownerUid};
    };
    // The owner took batch `next`; whether it was the last.
    const auto taken = [&] {
        socket.abort();
        handed += batches[next].size();
        return ++next == batches.size();
    };
    bool allTaken = false;
    while (!allTaken) {
        if (socket.state() == QLocalSocket::UnconnectedState) {
            // A free lock: no process owns the session, whatever answers
            // where an owner listened.
            const FileLock::State state = owner.takeExclusive();
            if (state == FileLock::State::held)
                return Claim{Claim::Kind::owner, files.mid(handed), Claim::Reason::none, lockUnusable};
            if (state == FileLock::State::unavailable) {
                if (!std::exchange(lockUnusable, true))
                    Log::write(kStartLog, QStringLiteral("AVERTISMENT: dosarul de suport nu poate fi rezervat: ") +
                                              Log::shortName(owner.error()));
                if (!answers(owner)) return notHanded(Claim::Reason::noOneAnswers);
            }
            if (clock.elapsed() >= pacing.giveUpAfterMs) return notHanded(Claim::Reason::ownerSilent);
            if (stranded) { // until the owner goes (at once) or the bound passes
                if (owner.takeExclusiveWithin(pacing.retryMs) == FileLock::State::unavailable) pause();
                else waited();
                continue;
            }
            // Hand the files over one batch at a time, on one connection
            // per batch.
            answer.clear();
            sentGo = false;
            reached = connectToFirst(socket, reachable(owner), pacing.retryMs);
            if (!reached) { // not listening yet, or another user's
                if (state == FileLock::State::busy)
                    if (const auto uid = otherUsersOwner(owner)) return notHanded(Claim::Reason::otherUser, *uid);
                pause();
                continue;
            }
            socket.write(hand_over::message(batches[next], speaks));
        }
        socket.waitForReadyRead(pacing.retryMs);
        answer += socket.readAll();
        const qsizetype end = answer.indexOf('\n');
        const QByteArray line = end < 0 ? QByteArray() : answer.left(end + 1);
        if (!line.isEmpty() && !sentGo) {
            answer.remove(0, line.size());
            const Answer said = hand_over::readAnswer(line, speaks);
            switch (said) {
            case Answer::taken:
                if (speaks == Speaks::openAtOk) {
                    allTaken = taken();
                    break;
                }
                socket.write(hand_over::kGo);
                socket.flush();
                sentGo = true;
                break;
            case Answer::refused:
                socket.abort();
                return notHanded(Claim::Reason::ownerRefused);
            case Answer::earlierOpensAtOk:
            case Answer::earlierOpensAtGo:
                // It opened nothing: the bare list goes at once.
                speaks = said == Answer::earlierOpensAtOk ? Speaks::openAtOk : Speaks::openAtGo;
                socket.abort();
                continue;
            case Answer::unknown:
                socket.abort(); // as if it had closed without taking them
                pause();
                continue;
            }
            continue;
        }
        if (sentGo && line == hand_over::kDone) {
            allTaken = taken();
            continue;
        }
        if (sentGo && (!line.isEmpty() || socket.state() != QLocalSocket::ConnectedState)) {
            // Closed after its "ok" without saying "done": an owner of this
            // version did not open them; an earlier one that opens at the
            // "go" says nothing more. A free lock is kept: the start opens
            // them as the owner.
            socket.abort();
            // An owner that ended lets its lock go with its socket, not
            // before: taken as soon as it is free.
            const FileLock::State state = owner.takeExclusiveWithin(pacing.retryMs);
            if (speaks == Speaks::openAtGo) {
                // An earlier owner that opens at the "go" and closes, if it
                // still lives.
                if (state == FileLock::State::busy || (state == FileLock::State::unavailable && answers(owner))) {
                    allTaken = taken();
                    continue;
                }
            }
            stranded = true;
            continue;
        }
        if (socket.state() != QLocalSocket::ConnectedState || answer.size() >= kMaxAnswerBytes) {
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
    return Claim{Claim::Kind::handedOver, {}, Claim::Reason::none, lockUnusable};
}

SingleInstance::Listening SingleInstance::listenAt(const QString& folder, const QString& path) {
    using Why = SocketPlaceError::Why;
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) == 0) {
        // Only a socket no one answers on, left by a crash, is replaced.
        if (!S_ISSOCK(st.st_mode)) return {nullptr, Why::inTheWay, {}};
        if (answersAt(path)) return {nullptr, Why::othersAnswer, {}}; // not an owner: the owner holds the lock
        ::unlink(name.constData());
    }
    // The folder is the user's alone, and the socket is made in place: an
    // item made meanwhile makes the listening fail instead of being
    // replaced.
    auto server = std::make_unique<QLocalServer>(this);
    if (!server->listen(path)) return {nullptr, Why::cannotListen, listenFailure(folder, *server)};
    QLocalServer* listening = server.release();
    connect(listening, &QLocalServer::newConnection, this, [this, listening] { onConnection(*listening); });
    return {listening, {}, {}};
}

Result<QString, SocketPlaceError> SingleInstance::listen(FileLock& owner) {
    SocketPlaceError error;
    for (const QString& folder : places_.folders()) {
        if (const auto why = places_.unfit(folder, true)) {
            error.refusals.append({folder, *why, {}});
            continue;
        }
        const QString path = places_.pathIn(folder);
        const Listening listening = listenAt(folder, path);
        if (!listening.server) {
            error.refusals.append({folder, listening.why, listening.detail});
            continue;
        }
        if (!error.refusals.isEmpty())
            Log::write(
                kStartLog,
                QStringLiteral("soclul ascultă în %1, nu în: %2").arg(Log::shortName(path), error.text(Lang::ro)));
        // A start of an earlier version that names the folder alike looks
        // for the socket under the name it gives it: in its own folders, or
        // in the lock file, whose first line is the only one the earliest
        // read.
        QStringList recorded{path};
        for (const QString& name : places_.names().mid(1)) {
            const QString earlier = folder + QLatin1Char('/') + name;
            const Listening also = listenAt(folder, earlier);
            if (also.server) recorded.prepend(earlier);
            else
                Log::write(kStartLog, QStringLiteral("AVERTISMENT: soclul cu numele versiunilor anterioare nu "
                                                     "ascultă: %1; o pornire a unei versiuni anterioare poate să nu "
                                                     "ajungă la ZUVO")
                                          .arg(SocketPlaceError{{{folder, also.why, also.detail}}}.text(Lang::ro)));
        }
        if (!owner.setContent(SocketPlaces::recordOf(recorded)))
            Log::write(kStartLog, QStringLiteral("AVERTISMENT: locul soclului nu poate fi scris în %1; o pornire din "
                                                 "alt mediu poate să nu ajungă la ZUVO")
                                      .arg(Log::shortName(owner.path())));
        return path;
    }
    return error;
}

void SingleInstance::onConnection(QLocalServer& server) {
    while (QLocalSocket* socket = server.nextPendingConnection()) {
        // The files read and acknowledged, waiting for the start's "go".
        struct Taking {
            std::optional<QStringList> files;
            bool versioned = false;
            QElapsedTimer sinceOk;
            bool go = false; // what becomes of the files is settled where the "go" is read
        };
        auto taking = std::make_shared<Taking>();
        const QPointer<SingleInstance> self(this);
        const auto open = [self, taking] {
            if (!taking->files || !self) return; // none, or the owner is ending
            const QStringList files = *std::exchange(taking->files, std::nullopt);
            Log::write(kStartLog,
                       QStringLiteral("fișiere primite de la o a doua pornire: ") + QString::number(files.size()) +
                           (taking->versioned ? QString() : QStringLiteral(" (de la o versiune anterioară)")));
            if (!files.isEmpty()) emit self->filesOpened(files);
        };
        const auto drop = [taking](const QString& why) {
            if (!taking->files) return;
            Log::write(kStartLog, QStringLiteral("AVERTISMENT: %1; fișiere nedeschise: %2")
                                      .arg(why)
                                      .arg(std::exchange(taking->files, std::nullopt)->size()));
        };
        // Kept before the start is told, so that a quit before the import
        // leaves them to the next start.
        const auto keep = [self, taking] { return !self || !self->kept_ || self->kept_->keep(*taking->files); };
        connect(socket, &QLocalSocket::disconnected, socket, [socket, taking, open, drop, keep] {
            // The earliest starts go at the "ok", and say no "go".
            if (!taking->go && !taking->versioned && taking->files) {
                if (!keep())
                    Log::write(kStartLog, QStringLiteral("AVERTISMENT: fișierele predate nu pot fi păstrate până la "
                                                         "import; se deschid oricum"));
                open();
            }
            if (!taking->go) drop(QStringLiteral("o a doua pornire a renunțat la predare"));
            socket->deleteLater();
        });
        connect(socket, &QLocalSocket::readyRead, this, [self, socket, taking, open, drop, keep] {
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine(hand_over::kMaxLineBytes);
                if (!taking->files) {
                    // Acknowledged only once read: the start keeps what the
                    // owner could not read.
                    const hand_over::Request request = hand_over::readRequest(line);
                    socket->write(hand_over::answerTo(request));
                    const bool told = socket->flush() && socket->state() == QLocalSocket::ConnectedState;
                    if (!request.files) {
                        Log::write(kStartLog,
                                   QStringLiteral("AVERTISMENT: mesaj ilizibil de la o a doua pornire, refuzat"));
                        socket->disconnectFromServer();
                        return;
                    }
                    if (!told) { // it has gone and never heard the "ok"
                        Log::write(kStartLog, QStringLiteral("AVERTISMENT: o a doua pornire a plecat înainte de "
                                                             "răspuns; fișiere nedeschise: ") +
                                                  QString::number(request.files->size()));
                        socket->abort();
                        return;
                    }
                    taking->files = request.files;
                    taking->versioned = request.versioned;
                    taking->sinceOk.start();
                    continue;
                }
                if (line != hand_over::kGo) {
                    drop(QStringLiteral("mesaj neașteptat de la o a doua pornire"));
                    socket->disconnectFromServer();
                    return;
                }
                // Opened only while the start waits for the answer: a start
                // that has gone gave them up. An earlier start that does not
                // wait for it goes at once after its "go".
                taking->go = true;
                // Said only once they are kept where the next start opens
                // them; not kept, the start keeps them.
                if (!keep()) {
                    drop(QStringLiteral("fișierele predate nu pot fi păstrate până la import"));
                    socket->abort();
                    return;
                }
                socket->write(hand_over::kDone);
                const bool told = socket->flush() && socket->state() == QLocalSocket::ConnectedState;
                if (!told && (taking->versioned || taking->sinceOk.elapsed() > kEarlierGoMs)) {
                    if (self && self->kept_) self->kept_->forget(*taking->files);
                    drop(QStringLiteral("o a doua pornire a renunțat la predare"));
                    socket->abort();
                    return;
                }
                open();
                socket->disconnectFromServer();
                return;
            }
            if (socket->bytesAvailable() > hand_over::kMaxLineBytes) {
                drop(QStringLiteral("mesaj prea lung de la o a doua pornire"));
                socket->abort();
            }
        });
    }
}

void SingleInstance::stopListening() {
    for (QLocalServer* server : findChildren<QLocalServer*>(Qt::FindDirectChildrenOnly)) server->close();
}

Result<QString, SocketPlaceError> SingleInstance::listenAnew(FileLock& owner) {
    stopListening();
    places_ = SocketPlaces(supportDir_, places_.folders());
    return listen(owner);
}

void SingleInstance::close() {
    for (QLocalServer* server : findChildren<QLocalServer*>(Qt::FindDirectChildrenOnly)) {
        for (QLocalSocket* socket : server->findChildren<QLocalSocket*>()) {
            socket->disconnect(); // nothing is opened as it goes
            socket->abort();
        }
        server->close(); // its socket file goes too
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
