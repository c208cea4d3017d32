// Where the owner of a support folder listens (single_instance.h): a local
// socket named after the support folder's identity, its device and inode
// (every path that names one folder, through links or bind mounts,
// reaches its owner), in the first candidate folder where it can be made. The candidates come from the process's own
// environment ($XDG_RUNTIME_DIR, then a "ZUVO-<uid>" folder of the temporary
// folder), then the support folder itself, where no other user can be
// first; a start from another environment (an ssh, su or sudo shell, a
// script) has other ones: so the owner records the paths it listens on in
// its lock file, one a line, and a start looks for the owner there first,
// then in its own candidates.
//
// A path is trusted only where no one but the user could have made it: a
// socket of the user's, named after the support folder, in a folder that is
// the user's alone. A record that says anything else is passed over.
//
// Earlier versions named the socket after the support folder's real path,
// and before them after the folder as it was spelled: the owner also
// listens under those names, and a start also looks for them, so that
// versions meet as before whenever they name the folder alike. The
// earliest versions read only the first line of the lock file: the
// spelled name's path comes first there.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "shell/core/lang.h"

namespace zuvo::app {

// Why a folder cannot hold the socket.
struct SocketPlaceError {
    enum class Why {
        tooLong,      // the socket's path is too long for a local socket
        notPrivate,   // not a folder of the user's alone
        cannotMake,   // the user's own "ZUVO-<uid>" folder cannot be made
        inTheWay,     // something other than a socket has the socket's name
        othersAnswer, // another process answers on the socket
        cannotListen, // the system refused (`detail` says why)
    };
    struct Refusal {
        QString folder;
        Why why;
        QString detail;
    };
    QList<Refusal> refusals; // every folder tried, in order

    // Each folder and why, in `lang`, each shortened (Log::shortName).
    QString text(Lang lang) const;
};

class SocketPlaces {
public:
    // The places of the socket of `supportDir`'s owner among `folders`.
    SocketPlaces(const QString& supportDir, QStringList folders);

    // The candidate folders of this process for `supportDir`'s owner, in
    // order of preference.
    static QStringList defaultFolders(const QString& supportDir);
    // The longest path of a local socket, in bytes.
    static constexpr qsizetype kMaxSocketPathBytes = 107;

    const QStringList& folders() const { return folders_; }
    // "ZUVO-<16 hexadecimal digits>.sock", after the support folder's
    // identity (after its real path while it is not there); after its real
    // path, as the previous version names it; and after its spelling, as
    // earlier versions name it (the same where no link is on the way).
    const QString& name() const { return name_; }
    const QString& previousName() const { return previousName_; }
    const QString& earlierName() const { return earlierName_; }
    // Each of them once, this version's first.
    const QStringList& names() const { return names_; }
    QString pathIn(const QString& folder) const { return folder + QLatin1Char('/') + name_; }

    // Why `folder` cannot hold the socket, or nothing: its path fits a local
    // socket and it is the user's alone. With `make`, the user's own
    // "ZUVO-<uid>" folder is made (for the user only) when missing.
    std::optional<SocketPlaceError::Why> unfit(const QString& folder, bool make) const;

    // Where an owner may be reached: the paths `record` names first, then
    // the path in each candidate folder under each name, this version's
    // first; only sockets of the user's in folders of the user's alone.
    QStringList reachable(const QByteArray& record) const;

    // The record of the paths an owner listens on, one a line, and the
    // paths a record names (unchecked): every whole line.
    static QByteArray recordOf(const QStringList& socketPaths);
    static QStringList pathsOf(const QByteArray& record);

private:
    // `path`, its links resolved, when it is a socket of the user's named
    // after the support folder (any of its names) in a folder of the user's
    // alone.
    std::optional<QString> trusted(const QString& path) const;

    QStringList folders_;
    QString name_;
    QString previousName_;
    QString earlierName_;
    QStringList names_;
};

} // namespace zuvo::app
