// Keeping the picture in step with the transport: small differences by a
// rate of ±5 %, larger ones by an exact seek aimed ahead by a learned lead.
#include <algorithm>
#include <cmath>

#include "base/samples.h"
#include "media/playback/clock.h"
#include "shell/core/log.h"
#include "video/monitor/video_monitor.h"

namespace zuvo::app {

namespace {
// Syncs to let pass after a stop or a reset before drift enters the statistics.
constexpr int kWarmTicks = 90;
constexpr float kSlower = 0.95f;
constexpr float kFaster = 1.05f;
// Two thresholds give hysteresis: at normal speed 25 ms of drift starts a correction, and it then
// runs on until the drift is below 6 ms.
constexpr double kRateThresholdAtOne = 0.02;
constexpr double kRateThresholdCorrected = 0.006;
constexpr double kMaxLead = 0.25;

double frameSeconds(double fps) { return 1.0 / (fps <= 1 ? 1.0 : fps); }
} // namespace

void VideoMonitor::sync(std::int64_t samples, bool playing, bool force) {
    if (!state_.is(VideoState::Kind::Ready) || !ref_ || mode_ == VideoMode::Hidden) return;
    double t = double(samples - ref_->offsetSamples) / kProjectRateHz;
    const double f = frameSeconds(fps_);
    VideoOutside place = VideoOutside::Inside;
    if (t < 0) {
        playing = false;
        place = VideoOutside::Before;
        // Outside the film the player is held on its first or last frame: 10 s at 25 fps stops at
        // 9.96 s.
        t = 0;
    } else if (duration_ > 0 && t > duration_ - f) {
        playing = false;
        place = VideoOutside::After;
        t = std::max(duration_ - f, 0.0);
    }
    if (place != outside_) setOutside(place);
    wantPlay_ = playing;

    const double p = player_.currentTime();
    if (!std::isfinite(p)) return;
    const float r = player_.rate();
    const double err = std::abs(p - t);

    if (!playing) {
        if (r != 0) player_.setRate(0);
        warm_ = 0;
        // Half a frame is 20 ms at 25 fps. No start time is passed, so seeks at rest don't change
        // lead_.
        if (force || err > f / 2) seek(t, std::nullopt);
        return;
    }
    if (r != 0) {
        const double d = p - t;
        lastDriftMs_ = d * 1000;
        if (warm_ > kWarmTicks - 1) {
            maxDriftMs_ = std::max(maxDriftMs_, std::abs(d * 1000));
            driftSumMs_ += d * 1000;
            ++driftN_;
        } else {
            ++warm_;
        }
        // Up to one and a half frames (60 ms at 25 fps) is recovered by rate, 5 % making up 50 ms
        // in a second. A picture ahead of the transport has d > 0 and slows down.
        if (err <= 1.5 * f) {
            const double threshold = r == 1.0f ? kRateThresholdAtOne : kRateThresholdCorrected;
            const float next = err < threshold ? 1.0f : (d > 0 ? kSlower : kFaster);
            if (r == next) return;
            player_.setRate(next);
            rateMin_ = std::min(rateMin_, next);
            rateMax_ = std::max(rateMax_, next);
            return;
        }
        ++resyncs_;
        seek(t + lead_ / 2, clock_.nowNs());
        return;
    }
    if (seeking_) return;
    // The rate stays 0 here; seekDone() starts the player once the picture has arrived.
    seek(t + lead_, clock_.nowNs());
}

// Runs one seek at a time. A target that comes meanwhile is only parked, the latest replacing
// earlier ones.
void VideoMonitor::seek(double target, std::optional<std::int64_t> startedNs) {
    if (seeking_) {
        pendingSeek_ = target;
        return;
    }
    seeking_ = true;
    const std::int64_t t0 = startedNs.value_or(clock_.nowNs());
    std::weak_ptr<bool> alive = alive_;
    const bool timed = startedNs.has_value();
    player_.seek(target, [this, alive, t0, timed] {
        // The callback may outlive the monitor, so this test must come before any member is
        // touched.
        if (alive.expired()) return;
        seekDone(timed ? std::optional<std::int64_t>(t0) : std::nullopt);
    });
}

void VideoMonitor::seekDone(std::optional<std::int64_t> startedNs) {
    seeking_ = false;
    if (startedNs) {
        const double elapsed = double(clock_.nowNs() - *startedNs) / 1e9;
        // Averages the old lead with the new latency: 0.10 s and a seek of 0.20 s give 0.15 s.
        lead_ = std::min(std::max(0.5 * elapsed + 0.5 * lead_, 0.0), kMaxLead);
        seekLatencyMs_ = elapsed * 1000;
    }
    if (!pendingSeek_) {
        // wantPlay_ is read now, not when the seek began, so a stop in between is respected. A
        // parked target also prevents the start, and is dropped rather than sought.
        if (wantPlay_ && mode_ != VideoMode::Hidden) player_.setRate(1.0f);
    } else {
        pendingSeek_.reset();
    }
    callResync();
}

std::int64_t VideoMonitor::nudgeSamples(double fps, int frames) {
    const double step = kProjectRateHz / (fps <= 1 ? 1.0 : fps);
    // Rounded after multiplying, so that fractions of a sample don't add up over several frames.
    return std::llround(step * frames);
}

void VideoMonitor::setOffset(std::int64_t samples) {
    if (!ref_ || samples == ref_->offsetSamples) return;
    setRef(VideoRef{ref_->path, samples});
    if (onChange) onChange();
    callResync();
    Log::write(QStringLiteral("video"),
               QStringLiteral("decalaj %1 eșantioane (%2 ms)").arg(samples).arg(double(samples) / 48.0, 0, 'f', 1));
}

void VideoMonitor::nudge(int frames) { setOffset(offsetSamples() + nudgeSamples(fps_, frames)); }

void VideoMonitor::resetStats() {
    rateMin_ = rateMax_ = 1.0f;
    maxDriftMs_ = 0;
    resyncs_ = 0;
    lastDriftMs_ = 0;
    warm_ = 0;
    driftSumMs_ = 0;
    driftN_ = 0;
}

} // namespace zuvo::app
