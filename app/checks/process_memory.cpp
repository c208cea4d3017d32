/*
 * Extracts the resident size from status text, whether passed in or read from /proc/self/status,
 * and turns an unopened file, a missing line or a malformed value into -1.
 */
#include "checks/process_memory.h"

#include <QFile>
#include <QList>

namespace zuvo::app::checks {

double residentMiB(const QByteArray& status) {
    for (const QByteArray& line : status.split('\n')) {
        if (!line.startsWith("VmRSS:")) continue;
        const QList<QByteArray> parts = line.mid(6).simplified().split(' ');
        bool ok = false;
        const qlonglong kb = parts.value(0).toLongLong(&ok);
        if (!ok || kb < 0 || parts.value(1) != "kB") return -1;
        // 2048 kB, for example, gives 2048 * 1024 / 1048576 = 2 MiB.
        return double(kb) * 1024 / 1048576;
    }
    return -1;
}

double residentMiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    return residentMiB(f.readAll());
}

} // namespace zuvo::app::checks
