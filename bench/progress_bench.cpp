// How closely the percent follows the time of a render, through the project
// model as the application runs it (the processed mix, then the original):
// - eight clips of one 3-minute file with the neural clean-up, the chain
//   cache empty;
// - one 20-minute track with the master bus, the original's render after it.
// For each engine run, and for the window's percent over the whole
// generation, prints the seconds, the figures told and the largest distance
// in points between the percent shown and the share of the wall time passed
// (percent - 100 * elapsed / total, before and after each figure), with where
// it was.
//
//   progress_bench [folder=/tmp]
//
// The engine (the one built here, or the one ZUVO_ENGINE_PATH names) runs
// under engine_tap, which notes when each of its lines comes.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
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
#include "model/project_model.h"
#include "model/render_results.h"
#include "shell/core/settings.h"
#include "tone_track.h"

using namespace zuvo::app;

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// A percent shown from a moment on.
struct Shown {
    double at = 0;
    double percent = 0;
};

// The figures shown over [start, end].
struct Run {
    QString what;
    double start = 0, end = 0;
    std::vector<Shown> shown;
};

// Prints the run's largest distance between the percent and the time.
void printRun(const Run& run) {
    const double total = run.end - run.start;
    double worst = 0, worstShown = 0, worstTime = 0;
    double before = 0;
    const auto judge = [&](double at, double percent) {
        const double time = total > 0 ? 100 * (at - run.start) / total : 100;
        if (std::abs(percent - time) > std::abs(worst)) {
            worst = percent - time;
            worstShown = percent;
            worstTime = time;
        }
    };
    for (const Shown& s : run.shown) {
        judge(s.at, before);
        judge(s.at, s.percent);
        before = s.percent;
    }
    judge(run.end, before);
    std::printf("  %-28s %7.2f s %4zu figures  largest distance %+5.0f points (%.0f %% shown at %.0f %% of the "
                "time)\n",
                qPrintable(run.what), total, run.shown.size(), worst, worstShown, worstTime);
}

// The engine's renders as engine_tap saw them: each from its start to its
// exit, with its percents.
std::vector<Run> engineRuns(const QString& tapFile) {
    std::vector<Run> runs;
    QFile f(tapFile);
    if (!f.open(QIODevice::ReadOnly)) return runs;
    QTextStream in(&f);
    bool render = false;
    for (QString line; in.readLineInto(&line);) {
        const double t = line.section(' ', 0, 0).toDouble();
        const QString rest = line.section(' ', 1);
        if (rest.startsWith("start ")) {
            render = rest.section(' ', 1, 1) == "render";
            if (render)
                runs.push_back({rest.contains("/o/") ? "engine, original render" : "engine, processed render", t, t});
            continue;
        }
        if (!render) continue;
        Run& r = runs.back();
        if (rest.startsWith("exit ")) {
            r.end = t;
            continue;
        }
        const QJsonObject e = QJsonDocument::fromJson(rest.toUtf8()).object();
        if (e.value("event").toString() == "progress") r.shown.push_back({t, e.value("percent").toDouble()});
    }
    return runs;
}

// Renders `tracks` with `master` in a model of its own under `folder` (its
// chain cache empty) and prints the engine's runs and the window's percent.
void measure(const QString& name, const QString& folder, const std::vector<Track>& tracks, bool master) {
    qputenv("ZUVO_WORK_DIR", QFile::encodeName(QDir(folder).filePath("work")));
    const QString tapFile = qEnvironmentVariable("ZUVO_BENCH_TAP");
    QFile::remove(tapFile);
    Settings settings(QDir(folder).filePath("settings.json"));
    ProjectModel model(false, settings);
    MasterSettings m = model.master();
    m.on = master;
    model.commit(Change::toMaster(m).quiet());

    Run window{"window, both renders"};
    const auto& results = model.results();
    QObject::connect(&results, &parts::RenderResults::changed, &results, [&](parts::RenderResults::Field field) {
        if (field == parts::RenderResults::Field::Rendering) {
            if (results.rendering() && window.start == 0) window.start = now();
            if (!results.rendering()) window.end = now();
        }
        if (field == parts::RenderResults::Field::Progress && results.progress())
            window.shown.push_back({now(), std::trunc(*results.progress() * 100)});
    });
    model.commit(Change::replace(tracks));
    QCoreApplication::processEvents(); // the render the edit asked for
    QCoro::waitFor(model.settled());
    if (!model.results().report() || model.results().error()) {
        std::printf("%s: the render failed: %s\n", qPrintable(name),
                    qPrintable(textOr(model.results().error(), "no report")));
        return;
    }
    std::printf("%s\n", qPrintable(name));
    for (const Run& run : engineRuns(tapFile)) printRun(run);
    printRun(window);
    std::fflush(stdout);
}

Track track(const QString& id, const QString& path, Role role) {
    Track t;
    t.id = id;
    t.url = QUrl::fromLocalFile(path);
    t.role = role;
    return t;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir(QDir(argc > 1 ? argv[1] : "/tmp").filePath("progress_bench_XXXXXX"));
    if (!dir.isValid()) return 1;
    qputenv("ZUVO_LOG_FILE", QFile::encodeName(dir.filePath("ZUVO.log")));
    runEngineUnderTap(dir.filePath("engine-lines.txt"));
    constexpr qint64 kRate = 48000;

    const QString clips = dir.filePath("clips");
    QDir().mkpath(clips);
    const QString three = QDir(clips).filePath("three-minutes.wav");
    if (!writeToneTrack(three, 180 * kRate, 1)) return 1;
    std::vector<Track> tracks;
    for (int k = 0; k < 8; ++k) {
        Track t = track(QString("c%1").arg(k), three, Role::Dialogue);
        t.trimStart = k * 22 * kRate;
        t.trimLen = 20 * kRate;
        t.startSample = k * 20 * kRate;
        ProcSpec p;
        p.noiseOn = p.hpOn = p.compOn = p.peakOn = true;
        t.proc = p;
        tracks.push_back(t);
    }
    measure("8 clips of one 3-minute file, neural clean-up, empty cache", clips, tracks, false);
    QDir(clips).removeRecursively();

    const QString mastered = dir.filePath("mastered");
    QDir().mkpath(mastered);
    const QString twenty = QDir(mastered).filePath("twenty-minutes.wav");
    if (!writeToneTrack(twenty, 1200 * kRate, 2)) return 1;
    measure("one 20-minute track, master bus", mastered, {track("t", twenty, Role::Dialogue)}, true);
    return 0;
}
