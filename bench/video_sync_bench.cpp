// The video picture against the audio clock: a 1080p H.264 clip made with
// the ffmpeg command line, played for a while against the null output's
// clock through the FFmpeg player and the monitor's sync, with two
// transport seeks. Prints the presentation error of each shown frame
// against the audio clock (mean and maximum after the warm-up), the
// resyncs, the rates used, the seek latency and the decode rate.
//
// Usage: video_sync_bench [seconds=60]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include "media/playback/clock.h"
#include "media/playback/null_output.h"
#include "shell/core/settings.h"
#include "video/monitor/ffmpeg_backend.h"
#include "video/monitor/video_monitor.h"

using namespace zuvo::app;

namespace {

constexpr std::int64_t kRate = 48000;
constexpr double kFps = 25;
constexpr int kWarmTicks = 90;

bool makeClip(const QString& path, int seconds) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start("ffmpeg", {"-y", "-v", "error", "-f", "lavfi", "-i", QString("testsrc2=s=1920x1080:r=25:d=%1").arg(seconds),
                       "-c:v", "libx264", "-preset", "veryfast", "-g", "50", "-pix_fmt", "yuv420p", path});
    return p.waitForFinished(-1) && p.exitCode() == 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 60;
    QTemporaryDir dir;
    const QString clip = dir.filePath("bench1080.mp4");
    std::printf("making a %d s 1080p H.264 clip with ffmpeg...\n", seconds + 5);
    std::fflush(stdout);
    if (!makeClip(clip, seconds + 5)) {
        std::fprintf(stderr, "ffmpeg failed\n");
        return 1;
    }

    SteadyClock clock;
    Settings settings(dir.filePath("settings.json"));
    FfmpegBackend backend(clock);
    VideoMonitor monitor(backend, clock, settings);
    FfmpegPlayer& player = backend.ffmpegPlayer();
    player.setTargetSize(QSize(640, 360)); // a docked picture's size

    // The audio clock: the null output's frames, from a position the
    // transport sets.
    NullOutput output(clock, 10);
    std::int64_t base = 0;
    auto position = [&] { return base + output.framesPlayed(); };
    bool playing = false;
    // Every sync, from the ticks and from the monitor's own resync calls. A
    // sync over 1.5 frames counts as a resync also while the seek it asked
    // for is still running; only the first one seeks.
    int resyncSeeks = 0;
    auto syncNow = [&] {
        output.pump(); // the frame counter as a device would have it now
        const int resyncsBefore = monitor.resyncs();
        const bool seekingBefore = monitor.seeking();
        monitor.sync(position(), playing, false);
        if (monitor.resyncs() != resyncsBefore && !seekingBefore) ++resyncSeeks;
    };
    monitor.resync = syncNow;

    monitor.load(QUrl::fromLocalFile(clip), 0);
    QElapsedTimer wait;
    wait.start();
    while (!monitor.state().is(VideoState::Kind::Ready) && wait.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!monitor.state().is(VideoState::Kind::Ready)) {
        std::fprintf(stderr, "the clip did not open\n");
        return 1;
    }

    // Each shown frame against the audio clock at the clock time it was
    // shown: the null output plays kRate frames a second from its start.
    std::vector<double> errorsMs;
    int ticksSinceStart = 0;
    std::int64_t startNs = 0;
    player.onFrameShown = [&](const QImage&, double mediaSeconds, std::int64_t shownNs) {
        if (!playing || ticksSinceStart <= kWarmTicks || monitor.seeking()) return;
        const double audio = double(base) / kRate + double(shownNs - startNs) / 1e9;
        errorsMs.push_back((mediaSeconds - audio) * 1000);
    };

    auto start = [&](std::int64_t at) {
        output.stop();
        base = at;
        startNs = clock.nowNs();
        output.start([](float* out, int frames, std::int64_t) {
            std::fill(out, out + 2 * frames, 0.0f);
            return true;
        });
        playing = true;
        ticksSinceStart = 0;
        monitor.sync(position(), true, false);
    };
    auto seek = [&](std::int64_t at) {
        output.stop();
        playing = false;
        base = at;
        monitor.sync(position(), false, true);
        start(at);
    };

    const std::int64_t decodedBefore = player.framesDecoded();
    monitor.resetStats();
    start(0);
    QTimer tick;
    tick.setInterval(1000 / 30);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        ++ticksSinceStart;
        syncNow();
    });
    tick.start();
    QElapsedTimer run;
    run.start();
    std::vector<double> seekLatencies;
    bool seek1 = false, seek2 = false;
    while (run.elapsed() < seconds * 1000LL) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!seek1 && run.elapsed() > seconds * 1000LL / 3) {
            seek1 = true;
            seekLatencies.push_back(monitor.seekLatencyMs());
            seek(std::int64_t(seconds * 0.6 * kRate));
        }
        if (!seek2 && run.elapsed() > seconds * 2000LL / 3) {
            seek2 = true;
            seekLatencies.push_back(monitor.seekLatencyMs());
            seek(std::int64_t(seconds * 0.1 * kRate));
        }
    }
    seekLatencies.push_back(monitor.seekLatencyMs());
    tick.stop();
    output.stop();
    const double elapsed = run.elapsed() / 1000.0;
    const std::int64_t decoded = player.framesDecoded() - decodedBefore;

    double sum = 0, sumAbs = 0, worst = 0;
    for (double e : errorsMs) {
        sum += e;
        sumAbs += std::abs(e);
        worst = std::max(worst, std::abs(e));
    }
    const double n = std::max<double>(1, double(errorsMs.size()));
    std::printf("played %.1f s of a 1920x1080 %g fps clip, two transport seeks\n", elapsed, kFps);
    std::printf("shown frames measured after warm-up: %zu\n", errorsMs.size());
    std::printf("presentation error (frame time - audio clock): mean %.1f ms, mean |e| %.1f ms, max |e| %.1f ms\n",
                sum / n, sumAbs / n, worst);
    std::printf("sync drift after warm-up: max %.1f ms, mean %.1f ms over %d ticks\n", monitor.maxDriftMs(),
                monitor.driftN() ? monitor.driftSumMs() / monitor.driftN() : 0.0, monitor.driftN());
    std::printf("resyncs: %d syncs over 1.5 frames, %d corrective seeks; rates used: %.2f .. %.2f\n", monitor.resyncs(),
                resyncSeeks, monitor.rateMin(), monitor.rateMax());
    std::printf(
        "seek latency (request to picture, playing): start %.1f ms, after seek 1 %.1f ms, after seek 2 %.1f ms; "
        "learned lead %.1f ms\n",
        seekLatencies[0], seekLatencies[1], seekLatencies[2], monitor.lead() * 1000);
    std::printf("decode rate: %.1f frames/s (%lld frames)\n", decoded / elapsed, static_cast<long long>(decoded));
    return 0;
}
