#include "shell/support_hold.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

#include "shell/core/file_lock.h"
#include "shell/core/log.h"
#include "shell/single_instance.h"

namespace zuvo::app {

namespace {

const QString kLog = QStringLiteral("app");

} // namespace

SupportHold::SupportHold(QString supportDir, SingleInstance& instance, FileLock& owner, QObject* parent)
    : QObject(parent), support_(std::move(supportDir)), instance_(instance), lock_(&owner) {
    const auto changed = [this] { look(false); };
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, changed);
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, changed);
    watch();
    look(false); // made again before the watch began
}

SupportHold::~SupportHold() = default;

void SupportHold::watch() {
    for (const QString& path : {support_, lock_->path()})
        if (!watcher_.files().contains(path) && !watcher_.directories().contains(path)) watcher_.addPath(path);
}

bool SupportHold::check() { return look(true); }

bool SupportHold::look(bool make) {
    if (lost_) return false;
    if (lock_->stillNamed()) return true;
    // The folder or its lock was removed or replaced: the folder the path
    // names now is claimed. A folder that is gone is made again only for a
    // write of the session, which makes it anyway; until then its parent is
    // watched for someone making it (an uninstall that removed it leaves it
    // gone).
    const QString parent = QFileInfo(support_).absolutePath();
    if (!make && !QFileInfo(support_).isDir()) {
        if (!watcher_.directories().contains(parent)) watcher_.addPath(parent);
        return true;
    }
    if (watcher_.directories().contains(parent)) watcher_.removePath(parent);
    QDir().mkpath(support_);
    auto fresh = std::make_unique<FileLock>(lock_->path());
    const FileLock::State state = fresh->takeExclusive();
    if (state == FileLock::State::unavailable) {
        // Something that is no lock in its place: no start can own the
        // session either, and this process keeps it.
        if (!std::exchange(unusable_, true))
            Log::write(kLog, QStringLiteral("AVERTISMENT: blocarea dosarului de suport nu poate fi refăcută: %1; "
                                            "ZUVO păstrează sesiunea")
                                 .arg(Log::shortName(fresh->error())));
        return true;
    }
    if (state == FileLock::State::busy) {
        // The session is the other's: this process is reached by no later
        // start, and lets go of the folder it held, wherever it went.
        lost_ = true;
        instance_.stopListening();
        lock_->release();
        Log::write(kLog, QStringLiteral("AVERTISMENT: dosarul de suport %1 a fost refăcut și altă fereastră ZUVO îi "
                                        "ține blocarea; sesiunea nu se mai salvează acolo")
                             .arg(Log::shortName(support_)));
        emit sessionLost();
        return false;
    }
    unusable_ = false;
    const auto listening = instance_.listenAnew(*fresh);
    if (!listening)
        Log::write(kLog, QStringLiteral("AVERTISMENT: instanța unică nu poate asculta în dosarul de suport refăcut: ") +
                             listening.error().text(Lang::ro));
    lock_->release();
    taken_ = std::move(fresh);
    lock_ = taken_.get();
    Log::write(kLog, QStringLiteral("dosarul de suport %1 a fost refăcut; ZUVO îl preia, cu sesiunea")
                         .arg(Log::shortName(support_)));
    watch();
    emit claimed();
    return true;
}

} // namespace zuvo::app
