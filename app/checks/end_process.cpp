/*
 * Ends the process at once: asks the child processes to stop, then exits without running
 * destructors or exit handlers.
 */
#include "checks/end_process.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <sys/types.h>
#include <unistd.h>

namespace zuvo::app::checks {

void stopChildProcesses() {
    // Each thread's children are listed in its task folder.
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + QStringLiteral("/children")));
        if (!children.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& id : children.readAll().split(' ')) {
            bool ok = false;
            // Blank pieces fail the conversion and are skipped. Zero must not reach kill, which
            // would signal the whole process group.
            const pid_t pid = id.trimmed().toInt(&ok);
            if (ok && pid > 0) ::kill(pid, SIGTERM);
        }
    }
}

void endProcess(int status) {
    // std::_Exit need not write out buffered text, so both streams are flushed first.
    std::fflush(stdout);
    std::fflush(stderr);
    stopChildProcesses();
    std::_Exit(status);
}

} // namespace zuvo::app::checks
