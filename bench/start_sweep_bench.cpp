// The start's sweep under floods. In one process: 400 000 files of the
// editor's directly in the work folder's out/ (an image sequence rendered
// there), 100 000 records of temporaries naming a folder of a disk not
// mounted, and 100 000 records of temporaries that are there but were never
// recorded by their identity (saves killed early, where no birth time is
// kept) spread over 7, 300 and 1 000 folders and over 1 000 folders 20
// levels deep: the median seconds of each sweep over five starts and the
// log lines each start writes, and the processor seconds of its threads
// together (the median). Then ZUVO itself, started five times on each
// flood of unproven records and on all of them at once (100 000 unproven
// records over 1 000 folders, 100 000 records of a disk not mounted, 400 000
// files in out/ and a dead claim's render folder holding a tree 10 000
// levels deep), and with nothing to settle: the seconds from each start to
// its window (when it takes the file of a second start made meanwhile), the
// first start apart, and whether that second start handed its file over.
// Usage: start_sweep_bench [folder=/tmp] [ZUVO] [flood ...]
// where a flood is one of 7, 300, 1000, 1000x20 and all (every one when
// none is named); ZUVO "-" starts none.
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
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "model/files/leftovers.h"
#include "model/files/render_folders.h"
#include "model/files/temp_records.h"

using namespace zuvo::app;

namespace {

constexpr int kFiles = 400000;
constexpr int kRecords = 100000;
constexpr int kStarts = 5;
constexpr int kTreeDepth = 10000;

// How the unproven temporaries' folders are spread: projects saved again
// and again, each `depth` levels below the flood's folder.
struct Spread {
    const char* name;
    int folders;
    int depth;
};
constexpr Spread kSpreads[] = {{"7", 7, 1}, {"300", 300, 1}, {"1000", 1000, 1}, {"1000x20", 1000, 20}};
constexpr Spread kCombined{"all", 1000, 1};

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

// Temporaries that are there, spread over the folders of `spread` below
// `projects`, with records that never got their identity, as a save killed
// before its bytes were written leaves.
void makeUnproven(const QString& dir, const QString& projects, const Spread& spread) {
    QDir().mkpath(dir);
    QStringList folders;
    for (int f = 0; f < spread.folders; ++f) {
        QString folder = projects + QStringLiteral("/film %1").arg(f);
        for (int level = 1; level < spread.depth; ++level) folder += QStringLiteral("/level %1").arg(level);
        QDir().mkpath(folder);
        folders << QFileInfo(folder).canonicalFilePath();
    }
    for (int i = 0; i < kRecords; ++i) {
        const QString& folder = folders[i % spread.folders];
        const QString name = QStringLiteral(".film.zuvo.zuvo-tmp-%1").arg(i, 6, 16, QChar('0'));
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

// A chain of `depth` folders "d" in the folder `top`, made one inside the
// other through open folders (its paths are longer than any path may be).
void makeTree(const QString& top, int depth) {
    int fd = ::open(QFile::encodeName(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < depth && fd >= 0; ++level) {
        ::mkdirat(fd, "d", 0755);
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    if (fd >= 0) ::close(fd);
}

// Removes the chain of folders "d" below `top` from the top down, moving
// what is below each up into its place, so that no path is ever long.
void removeTree(const QString& top) {
    const int fd = ::open(QFile::encodeName(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    for (;;) {
        const int d = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (d < 0) break;
        const bool deeper = ::renameat(d, "d", fd, "below") == 0;
        ::close(d);
        ::unlinkat(fd, "d", AT_REMOVEDIR);
        if (!deeper || ::renameat(fd, "below", fd, "d") != 0) break;
    }
    ::close(fd);
}

// A render folder of a killed process in `work`, holding a tree of the
// editor's `depth` levels deep in a render's waveform folder; the tree's
// top.
QString deadClaimWithTree(const QString& work, int depth) {
    QString wave;
    {
        RenderFolders killed;
        wave = killed.renders(work) + QStringLiteral("/3/p/wave");
    }
    QDir().mkpath(wave);
    QFile(wave + QStringLiteral("/t1.zuwv")).open(QIODevice::WriteOnly);
    makeTree(wave, depth);
    return wave;
}

QByteArray logBytes(const QString& log) {
    QFile f(log);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

qint64 lines(const QString& log) { return logBytes(log).count('\n'); }

// The processor seconds this process has used, its threads' together.
double cpuSeconds() {
    struct rusage used {};
    ::getrusage(RUSAGE_SELF, &used);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(used.ru_utime) + seconds(used.ru_stime);
}

void measure(const QString& what, const QString& log, const std::function<void()>& sweep) {
    std::vector<double> seconds, cpu;
    qint64 logged = 0;
    for (int i = 0; i < kStarts; ++i) {
        const qint64 before = lines(log);
        const double cpuBefore = cpuSeconds();
        QElapsedTimer clock;
        clock.start();
        sweep();
        seconds.push_back(double(clock.nsecsElapsed()) / 1e9);
        cpu.push_back(cpuSeconds() - cpuBefore);
        logged = lines(log) - before;
    }
    std::sort(seconds.begin(), seconds.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("%-52s median %.3f s (min %.3f, max %.3f), %.3f CPU-s, %lld log lines a start\n", qPrintable(what),
                seconds[kStarts / 2], seconds.front(), seconds.back(), cpu[kStarts / 2],
                static_cast<long long>(logged));
    std::fflush(stdout);
}

// ZUVO started `kStarts` times on the support and work folders under
// `home`, each time with a second start made as soon as the first has
// claimed the folder.
void measureStarts(const QString& zuvo, const QString& home, const QString& what) {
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
        std::printf("  start %d%s: %s%.3f s to the window; the start made meanwhile %s its file over\n", i + 1,
                    i == 0 ? " (the first)" : "", handed ? "" : "over ", toWindow, handed ? "handed" : "did NOT hand");
        std::fflush(stdout);
    }
    const double first = seconds.front();
    std::sort(seconds.begin(), seconds.end());
    std::printf("%-52s first %.3f s, median %.3f s (min %.3f, max %.3f)\n", qPrintable("ZUVO to its window, " + what),
                first, seconds[kStarts / 2], seconds.front(), seconds.back());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir((argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp")) +
                      QStringLiteral("/start_sweep_bench-XXXXXX"));
    if (!dir.isValid()) return 1;
    const QString zuvo = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(ZUVO_BINARY);
    QStringList floods;
    for (int i = 3; i < argc; ++i) floods << QString::fromLocal8Bit(argv[i]);
    const auto wanted = [&](const char* flood) { return floods.isEmpty() || floods.contains(flood); };
    const QString log = dir.filePath(QStringLiteral("ZUVO.log"));
    qputenv("ZUVO_LOG_FILE", QFile::encodeName(log));

    if (wanted("all")) {
        std::printf("making %d files in out/ and %d records of a disk away...\n", kFiles, kRecords);
        std::fflush(stdout);
        const QString work = dir.filePath(QStringLiteral("work"));
        const QString records = TempRecords::dirIn(dir.filePath(QStringLiteral("support")));
        makeFiles(work + QStringLiteral("/out"));
        makeRecords(records);
        measure("render folders, 400 000 files in out/", log, [&] { (void)sweepDeadRenderFolders(work); });
        measure("temporaries, 100 000 records of a disk away", log, [&] { (void)TempRecords(records).sweep(); });
        QDir(work).removeRecursively();
        QDir(records).removeRecursively();
    }
    // What a start costs with nothing to settle, for the floods to be read
    // against.
    if (zuvo != QLatin1String("-")) {
        const QString home = dir.filePath(QStringLiteral("home-none"));
        QDir().mkpath(home);
        ::chmod(QFile::encodeName(home).constData(), 0700);
        measureStarts(zuvo, home, QStringLiteral("nothing to settle"));
        QDir(home).removeRecursively();
    }
    std::vector<Spread> spreads;
    for (const Spread& spread : kSpreads)
        if (wanted(spread.name)) spreads.push_back(spread);
    if (wanted("all")) spreads.push_back(kCombined);
    for (const Spread& spread : spreads) {
        const bool all = &spread == &spreads.back() && wanted("all");
        const QString home = dir.filePath(QStringLiteral("home-%1").arg(spread.name));
        const QString records = TempRecords::dirIn(home + QStringLiteral("/support"));
        const QString what =
            all ? QStringLiteral("all the floods at once")
                : QStringLiteral("100 000 unproven records over %1 folders%2")
                      .arg(spread.folders)
                      .arg(spread.depth > 1 ? QStringLiteral(" %1 levels deep").arg(spread.depth) : QString());
        std::printf("making %s...\n", qPrintable(what));
        std::fflush(stdout);
        makeUnproven(records, home + QStringLiteral("/projects"), spread);
        QString tree;
        if (all) {
            makeRecords(records);
            makeFiles(home + QStringLiteral("/work/out"));
            tree = deadClaimWithTree(home + QStringLiteral("/work"), kTreeDepth);
        }
        ::chmod(QFile::encodeName(home).constData(), 0700);
        if (zuvo != QLatin1String("-")) measureStarts(zuvo, home, what);
        if (!all) measure("temporaries, " + what, log, [&] { (void)TempRecords(records).sweep(); });
        if (!tree.isEmpty()) removeTree(tree);
        QDir(home).removeRecursively();
    }
    return 0;
}
