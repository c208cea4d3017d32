#include "model/bridge/engine_job.h"

#include <QTimer>
#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

#include <qcoro/qcorosignal.h>

namespace zuvo::app {

EngineJob::EngineJob(QObject* parent) : QObject(parent) {
#ifdef Q_OS_LINUX
    // A child does not outlive a killed application: it would go on writing
    // into folders that the next start settles (an export's staging folder).
    const pid_t parentPid = ::getpid();
    process_.setChildProcessModifier([parentPid] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parentPid) ::_exit(127);
    });
#endif
    connect(&process_, &QProcess::started, this, [this] {
        if (isCancelled()) deliverCancel();
    });
    connect(&process_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus) { end(code); });
    connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) end(-1);
    });
}

void EngineJob::cancel() {
    cancelled_.store(true);
    QMetaObject::invokeMethod(
        this, [this] { deliverCancel(); }, Qt::AutoConnection);
}

void EngineJob::deliverCancel() {
    // Before the start the flag is enough: runToEnd then starts nothing, and a
    // child in the middle of starting gets the line from the started signal.
    if (cancelSent_ || process_.state() != QProcess::Running) return;
    cancelSent_ = true;
    if (atOnce_) {
        process_.kill();
        return;
    }
    process_.write("cancel\n"); // a child that has closed its input just ignores it
    QTimer::singleShot(kTerminateAfterMs, Qt::PreciseTimer, this, [this] {
        if (process_.state() != QProcess::NotRunning) process_.terminate();
    });
}

void EngineJob::end(int status) {
    if (ended_) return;
    ended_ = true;
    status_ = status;
    emit ended(status);
}

QCoro::Task<int> EngineJob::runToEnd(QString program, QStringList arguments) {
    if (used_ || isCancelled()) {
        used_ = true;
        co_return -1;
    }
    used_ = true;
    process_.setProgram(program);
    process_.setArguments(arguments);
    process_.start();
    if (!ended_) co_await qCoro(this, &EngineJob::ended);
    co_return status_;
}

} // namespace zuvo::app
