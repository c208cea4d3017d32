#pragma once
// A lock on a file that the kernel holds for this process (flock): it lasts
// until the object goes or the process ends, however it ends. A lock left by
// a killed process is therefore free at once, and no process id is ever
// compared, so a reused id cannot keep a dead owner alive. The file is
// opened close-on-exec: child processes never carry the lock on.

#include <QByteArray>
#include <QString>

namespace zuvo::app {

class FileLock {
public:
    enum class State {
        held,        // this object holds the lock
        busy,        // another open file (another process) holds it, or
                     // removed the file while this one was taking it
        unavailable, // the file cannot be made, opened or locked
    };

    explicit FileLock(QString path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Take the lock without waiting, alone or shared with other shared
    // holders. A held lock changes kind in place (not atomically: another
    // process may take it in between, and then busy is answered).
    State takeExclusive();
    State takeShared();
    // takeExclusive(), tried again while another holds the lock, for at most
    // `waitMs`.
    State takeExclusiveWithin(int waitMs);
    void release();
    // Removes the file while the lock is held, then releases it; whoever
    // takes the path later makes a new file. Whether it was removed.
    bool releaseAndRemove();
    // The file's content while the lock is held: what its taker wrote
    // (at most `maxBytes` of it), and replacing it.
    QByteArray content(qint64 maxBytes) const;
    bool setContent(const QByteArray& bytes);

    bool held() const { return held_; }
    // Whether the lock is held on the file its path names now: neither the
    // file nor a folder on its way was removed or replaced since.
    bool stillNamed() const;
    const QString& path() const { return path_; }
    // Why the lock was unavailable: "<path>: <reason>".
    const QString& error() const { return error_; }
    // The same as a kind and the system's error number (0 when none).
    enum class Problem { none, notAFile, cannotOpen, cannotLock };
    Problem problem() const { return problem_; }
    int errorNumber() const { return errorNumber_; }

private:
    State take(int operation);

    QString path_;
    QString error_;
    Problem problem_ = Problem::none;
    int errorNumber_ = 0;
    int fd_ = -1;
    bool held_ = false;
};

} // namespace zuvo::app
