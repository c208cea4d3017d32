// The start's sweep under floods: 400 000 files of the editor's directly in
// the work folder's out/ (an image sequence rendered there), 100 000 records
// of temporaries naming a folder of a disk not mounted, and 100 000 records
// of temporaries that are there but were never recorded by their identity
// (saves killed early, where no birth time is kept). Prints the median
// seconds of each sweep over five starts and the log lines each start
// writes; for the last flood, ZUVO itself is started five times: the
// seconds from each start to its window (when it takes the file of a second
// start made meanwhile) and whether that second start handed its file over.
// Usage: start_sweep_bench [folder=/tmp] [ZUVO]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "model/files/leftovers.h"
#include "model/files/temp_records.h"

using namespace zuvo::app;

namespace {

constexpr int kFiles = 400000;
constexpr int kRecords = 100000;
constexpr int kStarts = 5;
// The folders of the unproven temporaries: projects saved again and again.
constexpr int kProjects = 7;

void makeFiles(const QString& dir) {
    QDir().mkpath(dir);
    for (int i = 0; i < kFiles; ++i) {
        const QByteArray name = QFile::encodeName(dir + QStringLiteral("/frame_%1.exr").arg(i, 7, 10, QChar('0')));
        const int fd = ::open(name.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
    }
}

QString randomRecordName() {
    return QStringLiteral("temp-%1.json").arg(QRandomGenerator::global()->generate64(), 16, 16, QChar('0'));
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
        QFile f(dir + "/" + randomRecordName());
        if (f.open(QIODevice::WriteOnly)) f.write(record);
    }
}

// Temporaries that are there, in `projects`, with records that never got
// their identity, as a save killed before its bytes were written leaves.
void makeUnproven(const QString& dir, const QString& projects) {
    QDir().mkpath(dir);
    for (int i = 0; i < kRecords; ++i) {
        const QString folder = projects + QStringLiteral("/film %1").arg(i % kProjects);
        const QString name = QStringLiteral(".film.zuvo.zuvo-tmp-%1").arg(i, 6, 16, QChar('0'));
        QDir().mkpath(folder);
        const int fd = ::open(QFile::encodeName(folder + "/" + name).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
        const QByteArray record =
            QStringLiteral(R"({"format":"zuvo.temporary/2","folder":"%1","name":"%2","identity":null})")
                .arg(folder, name)
                .toUtf8();
        QFile f(dir + "/" + randomRecordName());
        if (f.open(QIODevice::WriteOnly)) f.write(record);
    }
}

QByteArray logBytes(const QString& log) {
    QFile f(log);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

qint64 lines(const QString& log) { return logBytes(log).count('\n'); }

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

// ZUVO started `kStarts` times on a support folder under `home` that holds
// the unproven flood, each time with a second start made as soon as the
// first has claimed the folder.
void measureStarts(const QString& zuvo, const QString& home) {
    const QString support = home + QStringLiteral("/support");
    const QString log = home + QStringLiteral("/ZUVO.log");
    const QString wav = home + QStringLiteral("/take 1.wav");
    QFile(wav).open(QIODevice::WriteOnly);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ZUVO_AUDIO_OUTPUT"), QStringLiteral("null"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    env.insert(QStringLiteral("TMPDIR"), home);
    env.insert(QStringLiteral("ZUVO_SUPPORT_DIR"), support);
    env.insert(QStringLiteral("ZUVO_WORK_DIR"), home + QStringLiteral("/work"));
    env.insert(QStringLiteral("ZUVO_LOG_FILE"), log);
    env.insert(QStringLiteral("ZUVO_NO_RESTORE"), QStringLiteral("1"));
    const QByteArray started = "pornire ZUVO";
    std::vector<double> seconds;
    for (int i = 0; i < kStarts; ++i) {
        QProcess first;
        first.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        first.start(zuvo, {});
        // Once it owns the folder and listens, it settles what killed
        // processes left; the second start is made meanwhile.
        while (logBytes(log).count(started) <= i && clock.elapsed() < 60000 && first.state() != QProcess::NotRunning)
            QThread::msleep(5);
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(zuvo, {wav});
        const bool ended = second.waitForFinished(60000);
        const double toWindow = double(clock.nsecsElapsed()) / 1e9;
        const bool handed = ended && second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0;
        if (!ended) second.kill();
        second.waitForFinished();
        first.terminate();
        if (!first.waitForFinished(10000)) first.kill();
        first.waitForFinished();
        seconds.push_back(toWindow);
        // A second start that gave up ended before the window: a bound only.
        if (handed)
            std::printf("start %d: %.3f s to the window; the start made meanwhile handed its file over\n", i + 1,
                        toWindow);
        else
            std::printf("start %d: over %.3f s to the window; the start made meanwhile did NOT hand its file over\n",
                        i + 1, toWindow);
        std::fflush(stdout);
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("%-44s median %.3f s (min %.3f, max %.3f)\n", "ZUVO to its window, 100 000 unproven records",
                seconds[kStarts / 2], seconds.front(), seconds.back());
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir((argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp")) +
                      QStringLiteral("/start_sweep_bench-XXXXXX"));
    if (!dir.isValid()) return 1;
    const QString zuvo = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(ZUVO_BINARY);
    const QString log = dir.filePath(QStringLiteral("ZUVO.log"));
    qputenv("ZUVO_LOG_FILE", QFile::encodeName(log));
    const QString work = dir.filePath(QStringLiteral("work"));
    const QString records = TempRecords::dirIn(dir.filePath(QStringLiteral("support")));
    const QString home = dir.filePath(QStringLiteral("home"));
    std::printf("making %d files in out/ and twice %d records...\n", kFiles, kRecords);
    std::fflush(stdout);
    makeFiles(work + QStringLiteral("/out"));
    makeRecords(records);
    makeUnproven(TempRecords::dirIn(home + QStringLiteral("/support")), dir.filePath(QStringLiteral("projects")));
    ::chmod(QFile::encodeName(home).constData(), 0700);
    measure("render folders, 400 000 files in out/", log, [&] { (void)sweepDeadRenderFolders(work); });
    measure("temporaries, 100 000 records of a disk away", log, [&] { (void)TempRecords(records).sweep(); });
    measureStarts(zuvo, home);
    return 0;
}
