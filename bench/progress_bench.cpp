// How closely the percent follows the time of a render, as a table:
// - the engine's renders (progress_renders.cpp): the chain off, a high-pass
//   only, every stage but the denoiser, the denoiser; the cache empty, the
//   cleaned audio cached with a stage changed, the cache full; no outputs
//   and every output; the master bus on and off; whole tracks and clips; one
//   track and eight; a short excerpt of a 2-hour source;
// - the window's bar over both renders of an edit (the processed mix, then
//   the original), through the project model as the application runs it.
// Each line: the case, its seconds, the figures shown and the largest
// distance in points between the percent shown and the share of the time
// passed (percent - 100 * elapsed / total, judged before and after each
// figure, nothing shown counting as 0), with where it was, and the longest
// stand-still in percent of the render's time; then the worst. The table
// runs on two of the processors it may run on and on one, quiet and loaded
// (a load on the others from the start and one on the render's own from
// half-way through each render, by the seconds it took quiet), with the
// kernels' times kept in the cache folder as the window's renders have
// them, and names the processor's kernels first. It ends
// with status 1 when a row is beyond 25 points or stands still over 15 %
// of its render, or a render failed. With --costs it prints instead the
// cost of each piece of a render, from which the engine's weights are
// taken (progress_costs.cpp).
//
//   taskset -c 4-7 progress_bench [--folder DIR=/tmp] [--engine zuvo-cli] [--only TEXT]
//                                 [--cores 2,1] [--load quiet,loaded] [--keep] [--costs]
//
// The sources are made in DIR/progress_bench_sources and removed at the end,
// or kept there with --keep for the next run, which takes them as they are.
// The engine is the one built here unless --engine names another; the
// window's renders run it under engine_tap, which notes when its lines come.

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>

#include <qcoro/qcorotask.h>

#include "core/kept_kernels.h"
#include "core/work_calibration.h"
#include "cpu_load.h"
#include "engine_tap.h"
#include "model/project_model.h"
#include "model/render_results.h"
#include "progress_costs.h"
#include "progress_renders.h"
#include "progress_runs.h"
#include "shell/core/settings.h"
#include "tone_track.h"

using namespace zuvo::app;
using zuvo::bench::CpuLoad;
using zuvo::bench::HalfwayLoad;
using zuvo::bench::pinTo;
using zuvo::bench::ShownRun;

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The engine's processed and original renders as engine_tap saw them, from
// the first's start to the last's exit.
std::vector<ShownRun> engineRuns(const QString& tapFile) {
    std::vector<ShownRun> runs;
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
                runs.push_back(
                    {rest.contains("/o/") ? "  engine, original render" : "  engine, processed render", t, t});
            continue;
        }
        if (!render) continue;
        ShownRun& r = runs.back();
        if (rest.startsWith("exit ")) {
            r.end = t;
            continue;
        }
        const QJsonObject e = QJsonDocument::fromJson(rest.toUtf8()).object();
        if (e.value("event").toString() == "progress") r.shown.push_back({t, e.value("percent").toDouble()});
    }
    return runs;
}

struct WindowCase {
    QString name;
    std::vector<Track> tracks;
    bool master = false;
};

// Renders the case in a model of its own under `folder` (its chain cache
// empty but for the kernels' times in `kernels`, when there), loaded as
// `load` says, and prints the window's percent over both renders, then each
// engine run's; returns the window's largest distance and stand-still.
std::optional<zuvo::bench::Distance> measureWindow(const WindowCase& c, const QString& folder, const QString& kernels,
                                                   const HalfwayLoad& load) {
    qputenv("ZUVO_WORK_DIR", QFile::encodeName(QDir(folder).filePath("work")));
    QDir().mkpath(QDir(folder).filePath("work/cache"));
    QFile::copy(kernels, QDir(folder).filePath("work/cache/" + QString::fromUtf8(zuvo::kKeptKernelsName.data(),
                                                                                 zuvo::kKeptKernelsName.size())));
    const QString tapFile = qEnvironmentVariable("ZUVO_BENCH_TAP");
    QFile::remove(tapFile);
    Settings settings(QDir(folder).filePath("settings.json"));
    ProjectModel model(false, settings);
    MasterSettings m = model.master();
    m.on = c.master;
    model.commit(Change::toMaster(m).quiet());

    ShownRun window{"window: " + c.name.toStdString()};
    const auto& results = model.results();
    QObject::connect(&results, &parts::RenderResults::changed, &results, [&](parts::RenderResults::Field field) {
        if (field == parts::RenderResults::Field::Rendering) {
            if (results.rendering() && window.start == 0) window.start = now();
            if (!results.rendering()) window.end = now();
        }
        if (field == parts::RenderResults::Field::Progress && results.progress())
            window.shown.push_back({now(), std::trunc(*results.progress() * 100)});
    });
    std::optional<CpuLoad> halfway;
    if (!load.own.empty()) halfway.emplace(load.own, load.seconds(c.name.toStdString()) / 2);
    model.commit(Change::replace(c.tracks));
    QCoreApplication::processEvents(); // the render the edit asked for
    QCoro::waitFor(model.settled());
    halfway.reset();
    load.note(c.name.toStdString(), window.end - window.start);
    if (!model.results().report() || model.results().error()) {
        std::printf("  window: %s: the render failed: %s\n", qPrintable(c.name),
                    qPrintable(textOr(model.results().error(), "no report")));
        return std::nullopt;
    }
    const zuvo::bench::Distance worst = zuvo::bench::printRun(window);
    for (const ShownRun& run : engineRuns(tapFile)) zuvo::bench::printRun(run);
    return worst;
}

Track track(const QString& id, const QString& path, Role role) {
    Track t;
    t.id = id;
    t.url = QUrl::fromLocalFile(path);
    t.role = role;
    return t;
}

ProcSpec stages(bool noise) {
    ProcSpec p;
    p.noiseOn = noise;
    p.hpOn = p.compOn = p.peakOn = true;
    return p;
}

// The window's cases, their sources in `sources` (made by makeSources).
std::vector<WindowCase> windowCases(const QString& sources) {
    constexpr qint64 kRate = 48000;
    const QString three = QDir(sources).filePath("three-minutes.wav");
    const QString dialogue = QDir(sources).filePath("dialogue.wav");
    const QString music = QDir(sources).filePath("music.wav");
    const QString twenty = QDir(sources).filePath("twenty-minutes.wav");
    std::vector<WindowCase> cases;
    std::vector<Track> clips;
    for (int k = 0; k < 8; ++k) {
        Track t = track(QString("c%1").arg(k), three, Role::Dialogue);
        t.trimStart = k * 22 * kRate;
        t.trimLen = 20 * kRate;
        t.startSample = k * 20 * kRate;
        t.proc = stages(true);
        clips.push_back(t);
    }
    cases.push_back({"8 denoised clips of one 3-min file", clips, false});
    Track d = track("d", dialogue, Role::Dialogue);
    d.proc = stages(false);
    d.proc->compOn = d.proc->peakOn = false;
    cases.push_back({"10-min dialogue (high-pass) and music", {d, track("m", music, Role::Music)}, false});
    cases.push_back({"one 20-min track, master", {track("t", twenty, Role::Dialogue)}, true});
    return cases;
}

bool makeSources(const QString& sources) {
    constexpr qint64 kRate = 48000;
    QDir().mkpath(sources);
    return writeToneTrack(QDir(sources).filePath("three-minutes.wav"), 180 * kRate, 1) &&
           writeToneTrack(QDir(sources).filePath("dialogue.wav"), 600 * kRate, 2, 2) &&
           writeToneTrack(QDir(sources).filePath("music.wav"), 600 * 44100, 3, 2, 44100) &&
           writeToneTrack(QDir(sources).filePath("twenty-minutes.wav"), 1200 * kRate, 4, 2);
}

// The processors this process may run on.
std::vector<int> allowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    return cpus;
}

std::string cpuList(const std::vector<int>& cpus) {
    std::string text;
    for (int cpu : cpus) {
        if (!text.empty()) text += ',';
        text += std::to_string(cpu);
    }
    return text;
}

// The words of a comma-separated list.
std::vector<std::string> words(const std::string& list) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at <= list.size();) {
        const std::size_t end = std::min(list.find(',', at), list.size());
        if (end > at) out.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString folder = "/tmp", engine, only;
    std::string coreCounts = "2,1", loads = "quiet,loaded";
    bool costs = false, keep = false;
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        const bool valued = k + 1 < argc;
        if (a == "--folder" && valued) folder = argv[++k];
        else if (a == "--engine" && valued) engine = argv[++k];
        else if (a == "--only" && valued) only = argv[++k];
        else if (a == "--cores" && valued) coreCounts = argv[++k];
        else if (a == "--load" && valued) loads = argv[++k];
        else if (a == "--costs") costs = true;
        else if (a == "--keep") keep = true;
        else {
            std::fprintf(stderr, "usage: progress_bench [--folder DIR] [--engine zuvo-cli] [--only TEXT] "
                                 "[--cores 2,1] [--load quiet,loaded] [--keep] [--costs]\n");
            return 2;
        }
    }
    QTemporaryDir dir(QDir(folder).filePath("progress_bench_XXXXXX"));
    if (!dir.isValid()) return 1;
    if (!engine.isEmpty()) qputenv("ZUVO_ENGINE_PATH", QFile::encodeName(engine));
    const std::string cli = engine.isEmpty() ? std::string(ZUVO_CLI_PATH) : engine.toStdString();
    const QString kept = QDir(folder).filePath("progress_bench_sources");
    std::printf("kernels: %s\n", zuvo::kernel_names().c_str());
    if (costs) {
        const int status = zuvo::bench::print_work_costs(dir.filePath("costs").toStdString(), kept.toStdString(), cli);
        if (!keep) QDir(kept).removeRecursively();
        return status;
    }

    qputenv("ZUVO_LOG_FILE", QFile::encodeName(dir.filePath("ZUVO.log")));
    runEngineUnderTap(dir.filePath("engine-lines.txt"));
    const std::vector<int> cpus = allowedCpus();
    const QString sources = dir.filePath("window-sources");
    double worst = 0;
    std::string worstCase;
    int failed = 0, beyond = 0;
    bool made = false;
    for (const std::string& count : words(coreCounts)) {
        const std::size_t n = std::stoul(count);
        if (n == 0 || n > cpus.size()) {
            std::printf("%s cores: this process may run on %zu\n", count.c_str(), cpus.size());
            continue;
        }
        // The renders on the first n processors, children and all; a load
        // on the others.
        const std::vector<int> own(cpus.begin(), cpus.begin() + static_cast<std::ptrdiff_t>(n));
        const std::vector<int> others(cpus.begin() + static_cast<std::ptrdiff_t>(n), cpus.end());
        // A loaded run needs the quiet one's seconds, for its load halfway.
        std::vector<std::string> settings = words(loads);
        const auto has = [&](const char* w) {
            return std::find(settings.begin(), settings.end(), w) != settings.end();
        };
        if (has("loaded") && !has("quiet")) settings.insert(settings.begin(), "quiet");
        std::vector<std::pair<std::string, double>> quiet;
        for (const std::string& load : settings) {
            const bool loaded = load == "loaded";
            if (!pinTo(own, pthread_self())) return 1;
            const std::optional<CpuLoad> busy =
                loaded && !others.empty() ? std::optional<CpuLoad>(std::in_place, others) : std::nullopt;
            const HalfwayLoad halfway{loaded ? own : std::vector<int>{}, &quiet};
            const std::string setting =
                std::to_string(n) + (n == 1 ? " core " : " cores ") + cpuList(own) +
                (loaded ? ", a load on " + (others.empty() ? "" : cpuList(others) + " and on ") + cpuList(own) +
                              " from half-way"
                        : ", quiet");
            std::printf("\n%s\n", setting.c_str());
            const zuvo::bench::TableOutcome renders = zuvo::bench::run_render_table(
                dir.filePath("renders").toStdString(), kept.toStdString(), cli, only.toStdString(), halfway);
            failed += renders.failed;
            beyond += renders.beyond;
            if (std::abs(renders.worst) > std::abs(worst)) {
                worst = renders.worst;
                worstCase = renders.worst_case + ", " + setting;
            }
            bool heading = false;
            for (const WindowCase& c : windowCases(sources)) {
                if (!c.name.contains(only)) continue;
                if (!std::exchange(heading, true)) {
                    zuvo::bench::printHeading("The window's bar over both renders of an edit");
                    if (!std::exchange(made, true) && !makeSources(sources)) {
                        std::printf("  the sources cannot be made\n");
                        return 1;
                    }
                }
                const QString work = dir.filePath("window");
                QDir().mkpath(work);
                const std::optional<zuvo::bench::Distance> d = measureWindow(
                    c, work,
                    QDir(dir.filePath("renders/cache"))
                        .filePath(QString::fromUtf8(zuvo::kKeptKernelsName.data(), zuvo::kKeptKernelsName.size())),
                    halfway);
                QDir(work).removeRecursively();
                if (!d) {
                    ++failed;
                    continue;
                }
                beyond += d->beyond() ? 1 : 0;
                if (std::abs(d->points) > std::abs(worst)) {
                    worst = d->points;
                    worstCase = "window: " + c.name.toStdString() + ", " + setting;
                }
            }
        }
    }
    if (!keep) QDir(kept).removeRecursively();
    std::printf("\nworst: %+.0f points (%s)", worst, worstCase.c_str());
    if (beyond)
        std::printf(", %d rows beyond %.0f points or a stand-still of %.0f %%", beyond, zuvo::bench::kMostPoints,
                    zuvo::bench::kMostStill);
    if (failed) std::printf(", %d failed", failed);
    std::printf("\n");
    return failed == 0 && beyond == 0 ? 0 : 1;
}
