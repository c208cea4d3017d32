/*
 * Plays a clip on the model while a second thread samples the audio clock and the shown frames,
 * then turns what was logged into rows. syncRun waits for the video, hooks a tap into its player,
 * seeks, starts the measuring thread and only then plays. The probe log is shared by both threads:
 * the meter fills it, and its `stop` flag, guarded by its lock, ends the measuring loop. Rows are
 * computed after that thread has ended.
 */
#include "checks/video_probe_sync.h"

#include <QElapsedTimer>
#include <QThread>
#include <QUrl>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include <qcoro/qcorotimer.h>

#include "base/samples.h"
#include "checks/sync_meter.h"
#include "media/playback/player.h"
#include "model/project_model.h"
#include "model/transport.h"
#include "model/video_part.h"
#include "video/monitor/frame_tap.h"

namespace zuvo::app::checks::video_probe {

namespace {

using namespace std::chrono_literals;

// Compared with `fromS` to get a wall-clock wait: a run from 2.0 s plays for 7.27 s.
constexpr double kRunEndS = 9.27;
constexpr std::size_t kMeasureStack = 1 << 20;

double hostSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The measuring loop: everything it reads is its own or safe to read from
// any thread (the player's clock and playing flag are atomics, the tap and
// the log have their own locks).
void measure(std::shared_ptr<ProbeLog> log, std::shared_ptr<FrameTap> tap, const Player* audio, int first) {
    {
        // A scope of its own releases the lock before the meter starts working on the same log.
        std::lock_guard guard(log->lock);
        if (log->stop) return;
    }
    SyncMeter meter(*log, first);
    std::uint64_t seen = 0;
    for (;;) {
        meter.audio(hostSeconds(), audio->currentTime(), audio->playingLockFree());
        // `seen` carries the last serial forward, so a frame that stays on screen over many 0.5 ms
        // turns is metered once.
        if (const auto frame = tap->newerThan(seen)) {
            seen = frame->serial;
            meter.frame(double(frame->shownNs) / 1e9, frame->mediaSeconds, centreBrightness(frame->image));
        }
        std::this_thread::sleep_for(500us);
        std::lock_guard guard(log->lock);
        if (log->stop) return;
    }
}

QCoro::Task<> sleepS(double seconds) {
    if (seconds > 0) co_await QCoro::sleepFor(std::chrono::milliseconds(std::llround(seconds * 1000)));
}

} // namespace

// Falls back to the transport's main player when the original variant has no player. The result
// can be null, which syncRun checks before it starts a thread on it.
Player* currentAudioPlayer(ProjectModel& model) {
    if (model.transport().variant() == Variant::Original && model.transport().origPlayer())
        return model.transport().origPlayer();
    return model.transport().player();
}

QCoro::Task<SyncRun> syncRun(ProjectModel& model, QString clip, double fromS, QString label) {
    SyncRun run;
    VideoMonitor& monitor = model.videoPart().monitor();
    monitor.load(QUrl::fromLocalFile(clip), 0);
    QElapsedTimer waited;
    waited.start();
    while (!monitor.state().is(VideoState::Kind::Ready) && waited.elapsed() < 15000) co_await QCoro::sleepFor(50ms);
    // The thread keeps this one pointer for the whole run, so the variant must not change and the
    // player must live until the thread has ended.
    const Player* audio = currentAudioPlayer(model);
    if (!monitor.state().is(VideoState::Kind::Ready) || !monitor.player().hasItem() || !audio) {
        run.error = label + QStringLiteral(": video nepregătit");
        co_return run;
    }
    monitor.setOffset(0);
    auto tap = std::make_shared<FrameTap>();
    std::optional<FrameTapHook> hook(std::in_place, model.videoPart().player(), tap);
    model.transport().seek(std::int64_t(fromS * kProjectRateHz), true);
    co_await sleepS(0.6);

    const int first = firstEvent(fromS);
    auto log = std::make_shared<ProbeLog>();
    std::unique_ptr<QThread> thread(QThread::create(measure, log, tap, audio, first));
    thread->setStackSize(kMeasureStack);
    thread->start();

    model.play();
    co_await sleepS(kRunEndS - fromS);
    model.transport().stop();
    {
        std::lock_guard guard(log->lock);
        log->stop = true;
    }
    co_await sleepS(0.1);
    // Blocks until the loop has seen `stop`; from here the log has no other writer, so syncRows
    // reads it without the lock.
    thread->wait();
    hook.reset();

    SyncRows rows = syncRows(*log, first, fromS, label);
    run.rows = std::move(rows.rows);
    run.error = std::move(rows.error);
    co_return run;
}

} // namespace zuvo::app::checks::video_probe
