#pragma once
// One engine child process.
//
// The caller makes a job, keeps it where a later action can cancel it, and
// hands it to Engine::run or Engine::probe; a job serves one run. The job
// and its process live in the thread that created them (the main thread):
// the child's output is read there by the event loop as it arrives, so
// nothing else is shared and only the cancelled flag needs to be atomic.

#include <atomic>

#include <QObject>
#include <QProcess>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace zuvo::app {

class EngineJob : public QObject {
    Q_OBJECT
public:
    static constexpr int kTerminateAfterMs = 3000;

    explicit EngineJob(QObject* parent = nullptr);

    // Asks the child to stop: writes the line "cancel" to its standard input
    // and terminates it if it still runs 3 s later; a job set to end at once
    // kills it instead. Callable from any thread, any number of times. A
    // cancel before the child has started is remembered: the child is then
    // never started.
    void cancel();
    bool isCancelled() const { return cancelled_.load(); }
    // A cancel kills the child at once: for a job that only reads, which
    // loses nothing by it. Set before the run.
    void endAtOnce() { atOnce_ = true; }

    QProcess& process() { return process_; }

    // Starts the program and resumes when it has ended, with its exit status
    // (the signal number when it was killed, -1 when it could not start or
    // was cancelled before starting). Only the first call starts anything.
    QCoro::Task<int> runToEnd(QString program, QStringList arguments);

    // The process id while it runs, 0 otherwise.
    qint64 pid() const { return process_.processId(); }

signals:
    void ended(int status);

private:
    void deliverCancel();
    void end(int status);

    QProcess process_;
    std::atomic<bool> cancelled_{false};
    bool atOnce_ = false;
    bool used_ = false;
    bool cancelSent_ = false;
    bool ended_ = false;
    int status_ = -1;
};

} // namespace zuvo::app
