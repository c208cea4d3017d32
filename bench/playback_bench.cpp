// Sound output through the player engine on the output ZUVO_AUDIO_OUTPUT
// names ("null", a PortAudio device name, or unset for PortAudio's default
// device). Plays two ramp files and prints: the output latency the device
// reports and the one its callbacks show; the time from play() to the first
// frame handed out and to the first frame heard; the delay from a switch of
// the heard mix until its first frame is heard; callback time (median and
// maximum) and underflows over a stretch of playback while the main thread
// is kept busy.
//
//   playback_bench [seconds=60]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "base/samples.h"
#include "media/playback/clock.h"
#include "media/playback/output_choice.h"
#include "media/playback/player.h"
#include "media/playback/player_engine.h"
#include "media/playback/tests/open_player.h"
#include "media/playback/tests/ramp_wav.h"

using namespace zuvo::app;

namespace {

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What one callback saw: when it came, its block, the frames not yet heard,
// how long the engine took, and whether the block came from the second mix.
struct Call {
    std::int64_t atNs;
    std::int64_t tookNs;
    int frames;
    std::int64_t queued;
    bool second;
};

// Wraps the chosen output and records every callback in a fixed array.
class ProbeOutput final : public AudioOutput {
public:
    explicit ProbeOutput(std::unique_ptr<AudioOutput> inner) : inner_(std::move(inner)) { calls_.resize(1 << 20); }
    bool start(Source source) override {
        return inner_->start([this, source = std::move(source)](float* out, int frames, std::int64_t queued) {
            const std::int64_t t0 = nowNs();
            const bool more = source(out, frames, queued);
            const std::int64_t t1 = nowNs();
            const std::size_t i = count_.load(std::memory_order_relaxed);
            if (i < calls_.size()) {
                calls_[i] = Call{t0, t1 - t0, frames, queued, frames > 0 && out[0] < 0};
                count_.store(i + 1, std::memory_order_release);
            }
            return more;
        });
    }
    void stop() override { inner_->stop(); }
    bool running() const override { return inner_->running(); }
    double reportedLatencySeconds() const override { return inner_->reportedLatencySeconds(); }
    std::int64_t underflows() const override { return inner_->underflows(); }

    std::size_t count() const { return count_.load(std::memory_order_acquire); }
    const Call& call(std::size_t i) const { return calls_[i]; }

private:
    std::unique_ptr<AudioOutput> inner_;
    std::vector<Call> calls_;
    std::atomic<std::size_t> count_{0};
};

// Frames queued ahead of the block of `c`: what the device still had to play.
double aheadFrames(const Call& c) { return double(std::max<std::int64_t>(c.queued - c.frames, 0)); }

// When the first frame of `c` reaches the listener, in ns.
double heardNs(const Call& c) { return double(c.atNs) + aheadFrames(c) * 1e9 / kProjectRateHz; }

// Runs the event loop (the null output's timer) until `done` or 30 s.
template <class Done>
bool waitFor(Done done) {
    const std::int64_t end = nowNs() + 30'000'000'000;
    while (!done()) {
        if (nowNs() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Keeps the main thread busy for `seconds`, yielding to the event loop every
// few milliseconds as the application's window would.
void busy(double seconds) {
    std::vector<double> work(1 << 16);
    const std::int64_t end = nowNs() + std::int64_t(seconds * 1e9);
    unsigned seed = 1;
    while (nowNs() < end) {
        const std::int64_t slice = nowNs() + 8'000'000;
        while (nowNs() < slice) {
            for (double& w : work) w = (seed = seed * 1103515245u + 12345u) % 1000;
            std::sort(work.begin(), work.end());
        }
        QCoreApplication::processEvents();
    }
}

double ms(double ns) { return ns / 1e6; }

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 60.0;
    const QString name = qEnvironmentVariable("ZUVO_AUDIO_OUTPUT");
    std::printf("output: %s\n", name.isEmpty() ? "PortAudio default device" : qPrintable(name));

    QTemporaryDir dir;
    const std::int64_t frames = std::int64_t((seconds + 15) * kProjectRateHz);
    const QString a = dir.filePath(QStringLiteral("a.wav"));
    const QString b = dir.filePath(QStringLiteral("b.wav"));
    if (!writeRamp(a, frames, 1.0f) || !writeRamp(b, frames, -1.0f)) {
        std::fprintf(stderr, "cannot write the test files\n");
        return 1;
    }
    SteadyClock clock;
    auto probeOwned = std::make_unique<ProbeOutput>(chooseOutput(clock));
    ProbeOutput& probe = *probeOwned;
    PlayerEngine engine(std::move(probeOwned));
    auto pa = playerOf(Player::open(engine, a));
    auto pb = playerOf(Player::open(engine, b));
    if (!pa || !pb) return 1;

    const std::int64_t playNs = nowNs();
    if (!pa->play()) {
        std::fprintf(stderr, "playback did not start: no such device?\n");
        return 1;
    }
    if (!waitFor([&] { return probe.count() > 0; })) {
        std::fprintf(stderr, "no frame was asked for\n");
        return 1;
    }
    const Call first = probe.call(0);
    std::printf("reported output latency: %.1f ms\n", probe.reportedLatencySeconds() * 1e3);
    std::printf("play() to first frame handed out: %.1f ms\n", ms(double(first.atNs - playNs)));
    std::printf("play() to first frame heard: %.1f ms\n", ms(heardNs(first) - double(playNs)));

    // Settle, then switch to the second mix.
    waitFor([&] { return nowNs() > playNs + 2'000'000'000; });
    const std::size_t before = probe.count();
    const std::int64_t switchNs = nowNs();
    pb->play();
    waitFor([&] {
        const std::size_t n = probe.count();
        return n > before && probe.call(n - 1).second;
    });
    for (std::size_t i = before; i < probe.count(); ++i)
        if (probe.call(i).second) {
            std::printf("switch to first switched frame heard: %.1f ms\n",
                        ms(heardNs(probe.call(i)) - double(switchNs)));
            break;
        }

    const std::int64_t underBefore = probe.underflows();
    const std::size_t from = probe.count();
    busy(seconds);
    const std::size_t to = probe.count();
    const std::int64_t underAfter = probe.underflows();
    const bool stillPlaying = pb->isPlaying();
    pb->pause();

    std::vector<double> took;
    std::vector<double> ahead;
    for (std::size_t i = from; i < to; ++i) {
        took.push_back(double(probe.call(i).tookNs));
        ahead.push_back(aheadFrames(probe.call(i)));
    }
    if (took.empty()) {
        std::fprintf(stderr, "no callbacks while busy\n");
        return 1;
    }
    std::sort(took.begin(), took.end());
    std::sort(ahead.begin(), ahead.end());
    const double blockFrames = double(probe.call(to - 1).frames);
    std::printf("measured output latency (callback's DAC time - current time, median): %.1f ms\n",
                ahead[ahead.size() / 2] * 1e3 / kProjectRateHz);
    std::printf("callbacks over %.0f s with the main thread busy: %zu (last block %.0f frames)\n", seconds, took.size(),
                blockFrames);
    std::printf("callback time: median %.1f us, max %.1f us\n", took[took.size() / 2] / 1e3, took.back() / 1e3);
    std::printf("underflows over %.0f s: %lld%s\n", seconds, (long long)(underAfter - underBefore),
                stillPlaying ? "" : " (playback stopped early)");
    return 0;
}
