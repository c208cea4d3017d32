// Repaint times of the timeline's lanes column for a 2-hour, 24-track
// project in a 1180 × 700 window, offscreen. Every track maps the same
// synthetic 2-hour stereo ZUWV file with raw samples (about 3.2 GB), written
// to a temporary folder that is removed at the end.
//
// Prints the median, 95th percentile and worst repaint time of: fit zoom,
// scrolling through the two hours at 120 px/s one viewport at a time, a
// zoom sweep from 20 to 192000 px/s, the per-sample zoom and one transport
// tick (the playhead's old and new strips).
//
// Usage: timeline_bench [--minutes N] [--file PATH]
//   --minutes N   length of the project (default 120)
//   --file PATH   the waveform file: written there once and kept, so that
//                 runs to be compared read the same file (default: a
//                 temporary one)
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <vector>

#include "media/playback/wave_file.h"
#include "media/waveform/tests/zuwv_writer.h"
#include "media/waveform/wave_source.h"
#include "shell/theme/surface.h"
#include "views/timeline/lanes_scroller.h"
#include "views/timeline/playhead_view.h"

using namespace zuvo::app;

namespace {

constexpr int kTracks = 24;
constexpr int kWindowW = 1180;
constexpr int kWindowH = 700;
// The lanes' part of the window: header column and padding on the left,
// the footer below.
constexpr int kLanesH = kWindowH - 30 - 8;

// Wall-clock time of each repaint, and the repainting thread's own CPU time
// and minor page faults: on a loaded machine the wall time includes waits
// for a core, the CPU time does not.
struct Stats {
    std::vector<double> ms;
    std::vector<double> cpuMs;
    long faults = 0;
    static double at(std::vector<double> v, double q) {
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))];
    }
    void print(const char* name) const {
        std::printf("%-28s frames %5zu  median %7.2f ms  p95 %7.2f ms  worst %7.2f ms  |  cpu median %6.2f ms  "
                    "p95 %6.2f ms  faults/frame %6.0f\n",
                    name, ms.size(), at(ms, 0.5), at(ms, 0.95), at(ms, 1.0), at(cpuMs, 0.5), at(cpuMs, 0.95),
                    double(faults) / double(ms.size()));
    }
};

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void printLoad(const char* when) {
    double load[3] = {};
    if (getloadavg(load, 3) == 3)
        std::printf("load average %s: %.1f %.1f %.1f on %ld cores\n", when, load[0], load[1], load[2],
                    sysconf(_SC_NPROCESSORS_ONLN));
}

long minorFaults() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_minflt;
}

// Synthetic audio: two partials that repeat every second, a slow envelope
// and a cheap noise.
void generate(int ch, std::int64_t start, float* out, std::int64_t count) {
    static const std::vector<float> tone = [] {
        std::vector<float> t(48000);
        for (std::size_t i = 0; i < t.size(); ++i) {
            const double s = double(i) / 48000;
            t[i] = float(0.6 * std::sin(s * 2 * M_PI * 110) + 0.2 * std::sin(s * 2 * M_PI * 1375));
        }
        return t;
    }();
    std::uint32_t x = std::uint32_t(start * 2654435761u) ^ std::uint32_t(ch * 97);
    float env = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t f = start + i;
        if (i == 0 || f % 4800 == 0) env = float(0.5 + 0.45 * std::sin(double(f / 4800) * 0.005 + ch));
        x = x * 1664525u + 1013904223u;
        out[i] = env * tone[std::size_t(f % 48000)] + 0.15f * (float(x >> 8) / 16777216.0f - 0.5f);
    }
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    double minutes = 120;
    QString kept;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--minutes") == 0) minutes = std::atof(argv[i + 1]);
        if (std::strcmp(argv[i], "--file") == 0) kept = QString::fromLocal8Bit(argv[i + 1]);
    }
    const std::int64_t frames = std::int64_t(minutes * 60 * 48000);

    QTemporaryDir dir;
    if (!dir.isValid()) return 1;
    const QString path = kept.isEmpty() ? dir.filePath("bench.zuwv") : kept;
    QElapsedTimer clock;
    clock.start();
    if (const auto old = WaveFile::open(path); old && old->frames() == frames && old->channels() == 2) {
        std::printf("reading %s\n", qPrintable(path));
    } else if (!testing::writeZuwv(path, 0, 2, frames, true, generate)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return 1;
    } else {
        std::printf("wrote %s: %.2f GB in %.1f s\n", qPrintable(path), double(QFileInfo(path).size()) / 1e9,
                    double(clock.elapsed()) / 1000);
    }

    // One mapping per track, as the model opens one file per track.
    std::vector<std::shared_ptr<const WaveFileSource>> waves;
    for (int i = 0; i < kTracks; ++i) {
        auto file = WaveFile::open(path);
        if (!file) return 1;
        waves.push_back(std::make_shared<WaveFileSource>(file));
    }

    LanesScroller lanes;
    setThemePalette(&lanes, palette(Direction::console, true));
    const double width = kWindowW; // W offered to the grid
    auto geometryAt = [&](bool fit, double pps, double scrollX) {
        return TimelineGeometry::compute({.interval = TimelineInterval{0, frames},
                                          .fit = fit,
                                          .pixelsPerSecond = pps,
                                          .scrollX = scrollX,
                                          .width = width});
    };
    TimelineGeometry g = geometryAt(true, 120, 0);
    lanes.resize(int(g.avail + 20), kLanesH);
    std::vector<LaneSpec> specs;
    const Role roles[] = {Role::Dialogue, Role::Music, Role::Sfx};
    for (int i = 0; i < kTracks; ++i) {
        LaneSpec s;
        s.name = QStringLiteral("Track %1").arg(i + 1);
        s.role = roles[i % 3];
        s.sourceFrames = frames;
        s.wave = waves[std::size_t(i)];
        s.level = 1;
        specs.push_back(s);
    }
    lanes.setLanes(specs);
    lanes.show();

    QImage image(lanes.size(), QImage::Format_ARGB32_Premultiplied);
    auto set = [&](const TimelineGeometry& geo) {
        g = geo;
        lanes.setContent({.geo = g, .rowH = 96, .rows = kTracks});
    };
    auto frame = [&](Stats& stats, const QRegion& region = {}) {
        const long faults = minorFaults();
        const double cpu = threadCpuMs();
        QElapsedTimer t;
        t.start();
        lanes.render(&image, QPoint(), region.isEmpty() ? QRegion(lanes.rect()) : region);
        stats.ms.push_back(double(t.nsecsElapsed()) / 1e6);
        stats.cpuMs.push_back(threadCpuMs() - cpu);
        stats.faults += minorFaults() - faults;
    };

    printLoad("before");
    Stats fit;
    set(geometryAt(true, 120, 0));
    lanes.setPlayhead(frames / 2);
    for (int i = 0; i < 30; ++i) frame(fit);
    fit.print("fit zoom");

    Stats scroll;
    set(geometryAt(false, 120, 0));
    const double step = g.visW;
    for (double x = 0; x < g.contentW; x += step) {
        set(geometryAt(false, 120, x));
        lanes.horizontalScrollBar()->setValue(int(x) + 10);
        frame(scroll);
    }
    scroll.print("scroll at 120 px/s");

    Stats sweep;
    for (double pps = 20; pps <= 192000 * 1.0001; pps *= 1.1) {
        const double p = std::min(pps, 192000.0);
        const double x = p * double(frames / 2) / 48000 - g.visW / 2;
        set(geometryAt(false, p, x));
        lanes.horizontalScrollBar()->setValue(int(x) + 10);
        frame(sweep);
    }
    sweep.print("zoom sweep 20..192000 px/s");

    Stats sample;
    for (int i = 0; i < 30; ++i) {
        const double p = 96000;
        const double x = p * double(frames / 3 + i * 48000) / 48000;
        set(geometryAt(false, p, x));
        lanes.horizontalScrollBar()->setValue(int(x) + 10);
        frame(sample);
    }
    sample.print("per-sample zoom (96000 px/s)");

    Stats tick;
    set(geometryAt(false, 120, 0));
    lanes.horizontalScrollBar()->setValue(0);
    std::int64_t ph = 48000;
    lanes.setPlayhead(ph);
    for (int i = 0; i < 60; ++i) {
        const QRect before = lanes.playhead()->geometry();
        ph += 1600; // 30 ticks a second
        lanes.setPlayhead(ph);
        const QRect after = lanes.playhead()->geometry();
        frame(tick, QRegion(before) + QRegion(after));
    }
    tick.print("transport tick");
    printLoad("after");
    return 0;
}
