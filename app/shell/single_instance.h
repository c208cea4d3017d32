// One process owns the support folder and its session: it holds the folder's
// owner lock for its life and listens on a local socket; a later start hands
// the files it was asked to open to that process and exits. A lock left by
// a killed owner is free at once.
//
// No start opens the session while another process answers on the socket,
// and none removes a socket that someone answers on: a start that cannot use
// the lock, or that takes it while another process answers (one whose lock
// file was replaced under it), hands its files over or ends. A hand-over
// takes three steps: the files, the owner's "ok" once it has read them, and
// the start's "go"; the owner opens the files only at "go", so that files a
// start gave up on (and said so) are never opened behind the editor's back.
//
// The socket lives in a folder private to the user: $XDG_RUNTIME_DIR, or a
// "ZUVO-<uid>" folder in the temporary folder, whichever first gives a name
// short enough for a local socket. It is named after the support folder, so
// that processes with different support folders (tests, ZUVO_SUPPORT_DIR)
// never meet.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

#include "base/result.h"

class QLocalServer;

namespace zuvo::app {

class FileLock;

// Why a folder cannot hold the socket.
struct SocketPlaceError {
    enum class Why { tooLong, notPrivate, cannotMake };
    struct Refusal {
        QString folder;
        Why why;
    };
    QList<Refusal> refusals; // every folder tried, in order

    QString message() const; // for the log
};

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The folders the socket may go in, in order of preference.
    static QStringList socketFolders();
    // The socket path for a support folder in the first of `folders` where
    // its name fits a local socket and the folder is the user's alone (a
    // missing "ZUVO-<uid>" folder is made, for the user only).
    static Result<QString, SocketPlaceError> socketPathFor(const QString& supportDir,
                                                           const QStringList& folders = socketFolders());
    // The longest path of a local socket, in bytes.
    static constexpr qsizetype kMaxSocketPathBytes = 107;
    // The owner lock's file in a support folder.
    static QString lockPathFor(const QString& supportDir);

    struct Pacing {
        int retryMs = 250;         // between attempts while the owner does not answer
        int noticeAfterMs = 2000;  // before `busy` is called
        int giveUpAfterMs = 30000; // before a start gives up handing its files over
    };

    struct Claim {
        enum class Kind {
            owner,         // this process holds the lock: it opens `files` itself
            handedOver,    // the owner took every file
            notHandedOver, // `files` were not handed over (see `reason`)
        };
        enum class Reason {
            none,
            noOneAnswers, // the lock cannot be used and no process answers
            ownerSilent,  // the owner did not take them within the bound
            ownerRefused, // the owner could not read the message
        };
        Kind kind = Kind::owner;
        QStringList files;
        Reason reason = Reason::none;
        bool lockUnusable = false; // the owner lock could not be used (FileLock::error())
    };

    // Takes `owner`, or hands `files` to the process that owns the session.
    // The owner is this process only while it holds the lock and no other
    // process answers on the socket; its files are all of them, or those an
    // owner that died meanwhile did not take. While the owner lives but does
    // not answer (busy, paused, not listening) the start keeps trying, calls
    // `busy` once after `pacing.noticeAfterMs`, and gives up after
    // `pacing.giveUpAfterMs`. Without a usable lock it hands its files only
    // to a process that answers, and gives up at once when none does.
    Claim claim(FileLock& owner, const QStringList& files, const Pacing& pacing,
                const std::function<void()>& busy) const;

    // Whether a process answers on the socket: it accepts a connection, or
    // its queue of connections is full.
    bool answers() const;

    // Becomes the running instance. A socket file no one answers on (left by
    // a crash) is replaced; one that someone answers on, or anything but a
    // socket, is left alone and the error says so.
    Result<void, QString> listen();

    // The files of a start, as absolute paths: every argument after the
    // program that is not an option and names an existing file, or that was
    // not UTF-8 text (the import refuses it with a notice).
    static QStringList filesFromArguments(const QStringList& argv);

    static constexpr qint64 kMaxMessageBytes = 1 << 20;

    // The messages that carry `files`, each within kMaxMessageBytes, with
    // the number of files in each.
    static QList<std::pair<QByteArray, qsizetype>> messagesFor(const QStringList& files);

signals:
    // Files a later start handed over (after its "go").
    void filesOpened(const QStringList& files);

private:
    void onConnection();

    QString path_;
    QLocalServer* server_ = nullptr;
};

} // namespace zuvo::app
