// From an edit to the new mix being playable, through the project model and
// the zuvo-cli built in this tree: a master-bus edit of a project of six
// 10-minute tracks (two processed dialogue tracks), once with the chain
// cache emptied before the edit and once with it warm; then the same project
// with the neural clean-up on both dialogue tracks. Prints seconds, and
// where they went: the model's steps before and after each engine run, and
// the engine's phases as its progress lines mark them (start-up; reading,
// resampling and clean-up; placing; the master bus; writing the outputs).
// Last, the time the model takes per value of a drag of a master setting.
//
//   model_render_bench [minutes=10] [folder=/tmp]
//
// The engine runs under engine_tap, which passes everything through and
// notes when each progress line arrives.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>

#include <qcoro/qcorotask.h>

#include "engine_tap.h"
#include "media/playback/player.h"
#include "model/project_model.h"
#include "model/render_results.h"
#include "model/transport.h"
#include "shell/core/settings.h"
#include "tone_track.h"

using namespace zuvo::app;

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// One engine run as the tap saw it.
struct EngineRun {
    QString what; // the sub-command, and for a render which mix
    double start = 0, exit = 0;
    double started = 0, place = 0, master = 0, finished = 0; // 0: no such line
};

std::vector<EngineRun> engineRuns(const QString& tapFile) {
    std::vector<EngineRun> runs;
    QFile f(tapFile);
    if (!f.open(QIODevice::ReadOnly)) return runs;
    QTextStream in(&f);
    for (QString line; in.readLineInto(&line);) {
        const double t = line.section(' ', 0, 0).toDouble();
        const QString rest = line.section(' ', 1);
        if (rest.startsWith("start ")) {
            EngineRun r;
            r.start = t;
            const QStringList args = rest.split(' ');
            r.what = args.value(1);
            if (r.what == "render") r.what += rest.contains("/o/") ? " (original)" : " (processed)";
            runs.push_back(r);
            continue;
        }
        if (runs.empty()) continue;
        EngineRun& r = runs.back();
        if (rest.startsWith("exit ")) {
            r.exit = t;
            continue;
        }
        const QJsonObject e = QJsonDocument::fromJson(rest.toUtf8()).object();
        const QString event = e.value("event").toString();
        const QString phase = e.value("phase").toString();
        if (event == "started") r.started = t;
        else if (event == "finished") r.finished = t;
        else if (phase == "place" && r.place == 0) r.place = t;
        else if (phase == "master") r.master = t;
    }
    return runs;
}

// Where the seconds of one edit went, from `start` (the edit) to `end` (the
// mix playable).
void printSteps(double start, double end, const QString& tapFile) {
    double last = start;
    for (const EngineRun& r : engineRuns(tapFile)) {
        std::printf("    model before %-20s %6.2f s\n", qPrintable(r.what), r.start - last);
        if (r.started > 0 && r.finished > 0) {
            const double placed = r.place > 0 ? r.place : r.finished;
            const double mastered = r.master > 0 ? r.master : r.finished;
            std::printf("    engine: start-up %.2f s, read+resample+clean-up %.2f s, place %.2f s, master %.2f s, "
                        "write %.2f s\n",
                        r.started - r.start, placed - r.started, mastered - placed, r.finished - mastered,
                        r.exit - r.finished);
        } else {
            std::printf("    engine: %.2f s\n", r.exit - r.start);
        }
        last = r.exit;
    }
    std::printf("    model after the engine          %6.2f s\n", end - last);
}

// Seconds from a master edit until the render it asked for has ended, with
// its steps.
double settleSeconds(ProjectModel& model, const MasterSettings& m) {
    const QString tapFile = qEnvironmentVariable("ZUVO_BENCH_TAP");
    QFile::remove(tapFile);
    const double start = now();
    model.commit(Change::toMaster(m));
    QCoreApplication::processEvents(); // the render the edit asked for
    QCoro::waitFor(model.settled());
    const double end = now();
    printSteps(start, end, tapFile);
    return end - start;
}

double timeEdit(ProjectModel& model, int depthDb) {
    MasterSettings m = model.master();
    m.depthDb = depthDb;
    const double s = settleSeconds(model, m);
    if (!model.transport().player() || model.results().error()) {
        std::fprintf(stderr, "render failed: %s\n", qPrintable(textOr(model.results().error(), "no player")));
        std::exit(1);
    }
    return s;
}

// Builds the project in `folder` and prints its first render and the edit
// with a cold and a warm chain cache.
bool measure(const QString& folder, int minutes, bool neural) {
    QDir().mkpath(folder);
    qputenv("ZUVO_WORK_DIR", QFile::encodeName(QDir(folder).filePath("work")));
    const qint64 frames = qint64(minutes) * 60 * 48000;
    const Role roles[] = {Role::Dialogue, Role::Dialogue, Role::Music, Role::Music, Role::Sfx, Role::Sfx};
    std::vector<Track> tracks;
    for (int i = 0; i < 6; ++i) {
        Track t;
        t.id = QString("t%1").arg(i);
        t.url = QUrl::fromLocalFile(QDir(folder).filePath(t.id + ".wav"));
        t.role = roles[i];
        if (!writeToneTrack(t.url.toLocalFile(), frames, i)) return false;
        if (i < 2) {
            ProcSpec p;
            p.hpOn = p.compOn = p.peakOn = true;
            p.noiseOn = neural;
            t.proc = p;
        }
        tracks.push_back(t);
    }

    Settings settings(QDir(folder).filePath("settings.json"));
    ProjectModel model(false, settings);
    model.commit(Change::replace(tracks).quiet());
    MasterSettings m = model.master();
    m.on = true;
    std::printf("project: 6 tracks x %d min, dialogue chains %s\n", minutes,
                neural ? "with the neural clean-up" : "without the neural clean-up");
    std::printf("  first render with the original mix: %.2f s\n", settleSeconds(model, m));

    QDir(QDir(folder).filePath("work/cache")).removeRecursively();
    std::printf("  edit, chain cache cold:\n");
    const double cold = timeEdit(model, -10);
    std::printf("  edit, chain cache warm:\n");
    const double warm = timeEdit(model, -11);
    std::printf("edit to playable mix, chain cache cold: %.2f s\n", cold);
    std::printf("edit to playable mix, chain cache warm: %.2f s\n", warm);
    std::fflush(stdout);
    return true;
}

// A drag of the ducking depth over `values` values, as a control makes it:
// one edit group, a model update per value. Prints the time per value, most
// of which is the session file written after every change.
void measureDrag(const QString& folder, int values) {
    QDir().mkpath(folder);
    qputenv("ZUVO_SUPPORT_DIR", QFile::encodeName(folder));
    Settings settings(QDir(folder).filePath("settings.json"));
    ProjectModel model(true, settings);
    std::vector<Track> tracks;
    for (int i = 0; i < 6; ++i) {
        Track t;
        t.id = QString("t%1").arg(i);
        t.url = QUrl::fromLocalFile(QDir(folder).filePath(t.id + ".wav"));
        tracks.push_back(t);
    }
    model.commit(Change::replace(tracks).quiet());
    MasterSettings m = model.master();
    std::vector<double> ms;
    model.beginEdit();
    for (int i = 0; i < values; ++i) {
        m.depthDb = -1 - i % 20;
        const double start = now();
        model.commit(Change::toMaster(m));
        ms.push_back((now() - start) * 1e3);
    }
    const double start = now();
    model.endEdit("drag");
    const double end = (now() - start) * 1e3;
    std::sort(ms.begin(), ms.end());
    std::printf("drag of %d values: per value median %.2f ms, worst %.2f ms; end of the drag %.2f ms\n", values,
                ms[ms.size() / 2], ms.back(), end);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 10;
    QTemporaryDir dir(QDir(argc > 2 ? argv[2] : "/tmp").filePath("model_bench_XXXXXX"));
    if (!dir.isValid()) return 1;
    qputenv("ZUVO_LOG_FILE", QFile::encodeName(dir.filePath("ZUVO.log")));
    runEngineUnderTap(dir.filePath("engine-lines.txt"));

    if (!measure(dir.filePath("plain"), minutes, false)) return 1;
    QDir(dir.filePath("plain")).removeRecursively();
    if (!measure(dir.filePath("neural"), minutes, true)) return 1;
    QDir(dir.filePath("neural")).removeRecursively();
    measureDrag(dir.filePath("drag"), 60);
    return 0;
}
