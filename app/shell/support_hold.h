// The owner's hold on its support folder while it runs (single_instance.h).
// The folder, or its owner.lock, may be removed or made again under it (a
// clean-up, a backup put back): a start would then take the new lock and
// become a second owner of the same session. The hold notices it, through a
// watch on the folder, its lock and, while the folder is gone, its parent,
// and before each write of the session, and claims the folder the path
// names now: its lock and its socket. A folder that is gone is made again
// for a write of the session only. When another process already holds that lock,
// the session there is that one's: this process writes no more of it,
// stops listening and lets go of the lock it held. A
// lock that cannot be made again (a folder in its place) leaves the session
// to this process, since no start can own it either.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

#include <memory>

namespace zuvo::app {

class FileLock;
class SingleInstance;

class SupportHold : public QObject {
    Q_OBJECT
public:
    // `owner` holds the lock of `supportDir`, where `instance` listens.
    SupportHold(QString supportDir, SingleInstance& instance, FileLock& owner, QObject* parent = nullptr);
    ~SupportHold() override;

    // Whether this process keeps the session at the support folder's path,
    // asked before a write there: the path names the lock it holds, or it
    // claimed the folder there now, made again where it is gone. False from
    // the moment another process holds that folder's lock.
    bool check();
    bool lost() const { return lost_; }
    // The lock held now: the first, or the folder's made anew.
    FileLock& lock() const { return *lock_; }

signals:
    // A folder made anew is this process's: what it keeps there goes there
    // again.
    void claimed();
    // Another process owns the session at the path from now on.
    void sessionLost();

private:
    void watch();
    // check(), making a folder that is gone again only with `make`.
    bool look(bool make);

    QString support_;
    SingleInstance& instance_;
    FileLock* lock_;
    std::unique_ptr<FileLock> taken_; // the lock of a folder made anew
    QFileSystemWatcher watcher_;
    bool lost_ = false;
    bool unusable_ = false; // the lock cannot be made again (said once)
};

} // namespace zuvo::app
