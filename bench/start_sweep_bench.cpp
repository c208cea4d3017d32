// The start's sweep under floods: 400 000 files of the editor's directly in
// the work folder's out/ (an image sequence rendered there), and 100 000
// records of temporaries naming a folder of a disk not mounted. Prints the
// median seconds of each sweep over five starts and the log lines each start
// writes.
// Usage: start_sweep_bench [folder=/tmp]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <unistd.h>
#include <vector>

#include "model/files/leftovers.h"
#include "model/files/temp_records.h"

using namespace zuvo::app;

namespace {

constexpr int kFiles = 400000;
constexpr int kRecords = 100000;
constexpr int kStarts = 5;

void makeFiles(const QString& dir) {
    QDir().mkpath(dir);
    for (int i = 0; i < kFiles; ++i) {
        const QByteArray name = QFile::encodeName(dir + QStringLiteral("/frame_%1.exr").arg(i, 7, 10, QChar('0')));
        const int fd = ::open(name.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
    }
}

// Records as the application writes them, of saves to a disk not mounted.
void makeRecords(const QString& dir) {
    QDir().mkpath(dir);
    for (int i = 0; i < kRecords; ++i) {
        const QByteArray record =
            QStringLiteral(
                R"({"format":"zuvo.temporary/2","folder":"/media/editor/disk%1/project","name":".film %2.zuvo.zuvo-tmp-%3",)"
                R"("identity":{"device":2049,"inode":%4,"kind":"file","size":81234,"mtime_ns":1765000000123456789,)"
                R"("ctime_ns":1765000000123456789,"birth_ns":1765000000000000000,"contents":""}})")
                .arg(i % 7)
                .arg(i)
                .arg(i % 0xffffff, 6, 16, QChar('0'))
                .arg(1000 + i)
                .toUtf8();
        const QString name =
            QStringLiteral("temp-%1.json").arg(QRandomGenerator::global()->generate64(), 16, 16, QChar('0'));
        QFile f(dir + "/" + name);
        if (f.open(QIODevice::WriteOnly)) f.write(record);
    }
}

qint64 lines(const QString& log) {
    QFile f(log);
    return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : 0;
}

void measure(const char* what, const QString& log, const std::function<void()>& sweep) {
    std::vector<double> seconds;
    qint64 logged = 0;
    for (int i = 0; i < kStarts; ++i) {
        const qint64 before = lines(log);
        QElapsedTimer clock;
        clock.start();
        sweep();
        seconds.push_back(double(clock.nsecsElapsed()) / 1e9);
        logged = lines(log) - before;
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("%-44s median %.3f s (min %.3f, max %.3f), %lld log lines a start\n", what, seconds[kStarts / 2],
                seconds.front(), seconds.back(), static_cast<long long>(logged));
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir((argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp")) +
                      QStringLiteral("/start_sweep_bench-XXXXXX"));
    if (!dir.isValid()) return 1;
    const QString log = dir.filePath(QStringLiteral("ZUVO.log"));
    qputenv("ZUVO_LOG_FILE", QFile::encodeName(log));
    const QString work = dir.filePath(QStringLiteral("work"));
    const QString records = TempRecords::dirIn(dir.filePath(QStringLiteral("support")));
    std::printf("making %d files in out/ and %d records...\n", kFiles, kRecords);
    std::fflush(stdout);
    makeFiles(work + QStringLiteral("/out"));
    makeRecords(records);
    measure("render folders, 400 000 files in out/", log, [&] { (void)sweepDeadRenderFolders(work); });
    measure("temporaries, 100 000 records of a disk away", log, [&] { (void)TempRecords(records).sweep(); });
    return 0;
}
