// One process owns the support folder and its session: it holds the folder's
// owner lock for its life and listens on a local socket; a later start hands
// the files it was asked to open to that process and exits. A lock left by
// a killed owner is free at once, and a free lock makes the start the owner,
// whatever answers where an owner listened.
//
// No start opens the session while the lock is held, and none removes a
// socket that someone answers on: a start that cannot use the lock hands its
// files to a process that answers, or ends. A hand-over (hand_over.h) takes
// four steps: the files, the owner's "ok" once it has read them, the start's
// "go", and the owner's "done". The owner opens the files only at "go" and
// while the start still waits for its "done", so that files a start gave up
// on (and said so) are never opened behind the editor's back; it keeps them
// where the next start opens them (KeptFiles) before it says "done", so that
// a quit before they are in the project leaves them to it; a start counts
// its files as handed over only at "done", and never sends them again once
// the owner said "ok". Each side says its version, and speaks to one of an
// earlier version in that one's words, so that each file is opened once or
// named as not opened whichever versions meet.
//
// The socket's place is socket_places.h: the owner listens in the first
// candidate folder where it can and records its paths in its lock file, so
// that a start from another environment reaches it too. The socket is named
// after the support folder's identity, so that processes with different
// support folders (tests, ZUVO_SUPPORT_DIR) never meet, and those that
// reach one folder by different paths (a link, a bind mount) do.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "base/result.h"
#include "shell/socket_places.h"

class QLocalServer;

namespace zuvo::app {

class FileLock;

// Where the owner keeps the files a start handed over until they are in the
// project, so that a quit or a kill before then leaves them to the next
// start.
class KeptFiles {
public:
    virtual ~KeptFiles() = default;
    // Whether `files` are kept (on the disk) from now on.
    virtual bool keep(const QStringList& files) = 0;
    // `files`, kept a moment ago, were given up by their start.
    virtual void forget(const QStringList& files) = 0;
};

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The single instance of `supportDir`, its socket in one of `folders`.
    explicit SingleInstance(const QString& supportDir, QObject* parent = nullptr);
    SingleInstance(const QString& supportDir, const QStringList& folders, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The owner lock's file in a support folder.
    static QString lockPathFor(const QString& supportDir);
    const SocketPlaces& places() const { return places_; }

    struct Pacing {
        int retryMs = 250;         // between attempts while the owner does not answer
        int noticeAfterMs = 2000;  // before `waiting` is called
        int giveUpAfterMs = 30000; // before a start gives up handing its files over
    };
    // How a start waits for the owner, once told: `reached`, the owner took
    // the connection but has not answered (busy, paused); otherwise no
    // socket answers yet.
    using Waiting = std::function<void(bool reached)>;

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
            otherUser,    // another user's ZUVO owns the session (`ownerUid`)
        };
        Kind kind = Kind::owner;
        QStringList files;
        Reason reason = Reason::none;
        bool lockUnusable = false; // the owner lock could not be used (FileLock::error())
        unsigned ownerUid = 0;     // with otherUser
    };

    // Takes `owner`, or hands `files` to the process that owns the session,
    // wherever it listens (SocketPlaces::reachable). The owner is this
    // process once it holds the lock; its files are all of them, or those
    // that no owner confirmed it has. An owner that is another user's
    // process (its socket, or the support folder and its lock, are that
    // user's) is said at once: it cannot be reached. While the owner lives
    // but does not answer (busy, paused, not listening) the start keeps
    // trying, calls `waiting` once after `pacing.noticeAfterMs`, and gives
    // up after `pacing.giveUpAfterMs`; files the owner said it had and did
    // not confirm opening are never sent again, and wait with the start for
    // the owner to go, whose lock it takes as soon as it is free. Without a usable lock it hands its files only to a
    // process that answers, and gives up at once when none does.
    Claim claim(FileLock& owner, const QStringList& files, const Pacing& pacing, const Waiting& waiting) const;

    // Whether a process answers where an owner may be reached, for `owner`'s
    // record: it accepts a connection, or its queue of connections is full.
    bool answers(const FileLock& owner) const;

    // Becomes the running instance: listens in the first candidate folder
    // where it can, and records the paths in `owner`, which it holds. A socket
    // file no one answers on (left by a crash) is replaced; anything but a
    // socket, and a socket another process answers on, is left alone and the
    // next folder tried. It listens in that folder under the names earlier
    // versions give the socket too, recorded first, the earliest first
    // (SocketPlaces::names). The path it listens on under its own name.
    Result<QString, SocketPlaceError> listen(FileLock& owner);
    // Listens anew for a support folder made again at the same path, whose
    // lock `owner` now holds: the socket is named after the new folder.
    // Hand-overs under way go on.
    Result<QString, SocketPlaceError> listenAnew(FileLock& owner);

    // Stops listening, the hand-overs under way going on: a process that
    // no longer owns the session is reached by no later start.
    void stopListening();

    // Where the owner keeps the files handed over before it says it has
    // them; none: it keeps nothing.
    void setKept(KeptFiles* kept) { kept_ = kept; }

    // Stops listening, as the owner quits: its sockets are gone and the
    // hand-overs under way dropped unopened, so that a start from then on
    // waits for the lock instead of an answer, and keeps its files.
    void close();

    // The files of a start, as absolute paths: every argument after the
    // program that is not an option and names an existing file, or that was
    // not UTF-8 text (the import refuses it with a notice).
    static QStringList filesFromArguments(const QStringList& argv);

signals:
    // Files a later start handed over (at its "go", or at its going for an
    // earlier version's start that never says "go").
    void filesOpened(const QStringList& files);

private:
    // A server listening on `path` in `folder`, or why not.
    struct Listening {
        QLocalServer* server = nullptr;
        SocketPlaceError::Why why{};
        QString detail;
    };
    Listening listenAt(const QString& folder, const QString& path);
    void onConnection(QLocalServer& server);
    QStringList reachable(const FileLock& owner) const;
    // The user id of another user's process that owns the session, when
    // what `owner` names shows one.
    std::optional<unsigned> otherUsersOwner(const FileLock& owner) const;

    QString supportDir_;
    SocketPlaces places_;
    KeptFiles* kept_ = nullptr;
};

} // namespace zuvo::app
