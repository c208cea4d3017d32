// The transport over the two players, and the level match of the two mixes.
#include "model/project_model.h"

#include <algorithm>
#include <cmath>

#include <QTimer>

#include "media/playback/player.h"
#include "model/audition.h"
#include "model/log_values.h"
#include "model/records/level_match.h"
#include "shell/base/log.h"
#include "shell/base/settings.h"

namespace zuvo::app {

namespace {

const QString kTransport = QStringLiteral("transport");

// The last sample of the rendered interval; -1 without any result.
std::int64_t lastSample(const std::optional<Report>& report, const std::optional<Peaks>& peaks) {
    if (report) return std::max<std::int64_t>(report->interval_samples - 1, 0);
    if (peaks) return std::max<std::int64_t>(peaks->interval_samples - 1, 0);
    return -1;
}

} // namespace

Player* ProjectModel::activePlayer() const {
    if (variant_ == Variant::Original && origPlayer_) return origPlayer_.get();
    return player_.get();
}

void ProjectModel::startTimer() { timer_->start(); }
void ProjectModel::stopTimer() { timer_->stop(); }

void ProjectModel::play() {
    audition_->stop(); // the two never sound together
    Player* p = activePlayer();
    if (!p) {
        const auto block = blocked();
        Log::write(kTransport, QStringLiteral("play: nicio redare disponibilă (%1)")
                                   .arg(block ? QStringLiteral("randare eșuată: ") + block->token
                                              : QStringLiteral("mix în pregătire")));
        if (!block) {
            playPending_ = true;
            setNotice(Notice{K::playNotReady, {}});
            Log::write(kTransport, QStringLiteral("redare reținută: pornește când mixul e gata"));
        }
        return;
    }
    const std::int64_t bound = lastSample(report_, peaks_);
    if (bound > 0 && playhead_ >= bound) setPlayhead(0);
    const bool started = p->playAt(static_cast<double>(playhead_) / kRateHz);
    setPlaying(started);
    Log::write(kTransport, QStringLiteral("play de la %1 eșantioane → %2; vol %3")
                               .arg(playhead_)
                               .arg(started ? QStringLiteral("pornit") : QStringLiteral("EȘUAT"))
                               .arg(p->volume(), 0, 'f', 3));
    if (!started) {
        Log::write(kTransport, QStringLiteral("redarea nu a pornit (dispozitiv audio indisponibil?)"));
        setError(QStringLiteral("E_PLAY"));
        return;
    }
    video_->resetStats();
    video_->sync(projectPosition(), playing_, false);
    startTimer();
}

void ProjectModel::stop() {
    if (Player* p = activePlayer()) p->pause();
    setPlaying(false);
    playPending_ = false;
    stopTimer();
    Log::write(kTransport, QStringLiteral("stop la %1 eșantioane").arg(playhead_));
    video_->sync(projectPosition(), playing_, true);
    Log::write(QStringLiteral("video"), QStringLiteral("stop: derivă maximă %1 ms, resincronizări %2")
                                            .arg(video_->maxDriftMs(), 0, 'f', 1)
                                            .arg(video_->resyncs()));
}

void ProjectModel::seek(std::int64_t samples, bool log) {
    const std::int64_t bound = std::max<std::int64_t>(lastSample(report_, peaks_), 0);
    setPlayhead(std::max<std::int64_t>(std::min(samples, bound), 0));
    if (log)
        Log::write(kTransport,
                   QStringLiteral("seek la %1 eșantioane (redare: %2)").arg(playhead_).arg(yesNo(playing_)));
    if (playing_)
        if (Player* p = activePlayer()) p->setCurrentTime(static_cast<double>(playhead_) / kRateHz);
    video_->sync(projectPosition(), playing_, true);
}

void ProjectModel::skip(double seconds) {
    if (!std::isfinite(seconds)) return;
    const double delta = std::clamp(std::round(seconds * kRateHz), -9.0e15, 9.0e15);
    seek(playhead_ + static_cast<std::int64_t>(delta), true);
}

void ProjectModel::setVariant(Variant v) {
    if (v == variant_ || (v == Variant::Original && !origPlayer_)) return;
    const bool wasPlaying = playing_;
    Player* leaving = activePlayer();
    const double position = wasPlaying && leaving ? leaving->currentTime() : static_cast<double>(playhead_) / kRateHz;
    setVariantField(v);
    applyGains();
    Player* joining = activePlayer();
    if (joining) {
        // Both players read one frame counter, already at the position:
        // play() on the other player takes over at the next sample, so the
        // side being left is not paused first (that would stop the output
        // between the two, and setting the time would replay what the
        // device still holds).
        if (wasPlaying) {
            joining->play();
        } else {
            joining->setCurrentTime(position);
            if (leaving && leaving != joining) leaving->pause();
        }
    }
    video_->sync(projectPosition(), playing_, false);
    Log::write(QStringLiteral("compare"),
               QStringLiteral("variantă %1 la %2 s; redare=%3; câștig %4 dB")
                   .arg(v == Variant::Original ? QStringLiteral("Original") : QStringLiteral("Procesat"))
                   .arg(position, 0, 'f', 3)
                   .arg(yesNo(wasPlaying))
                   .arg(f2(monitorDb_)));
}

void ProjectModel::setListenDb(double db) {
    // The store keeps a whole number; a value that is not finite or far
    // outside any listening range is clamped rather than stored as nonsense.
    if (std::isnan(db)) return;
    listenDb_ = std::clamp(db, -kListenLimitDb, kListenLimitDb);
    notify(Field::ListenDb);
    settings_.setInteger(QStringLiteral("listenDb"), static_cast<qint64>(std::round(listenDb_)));
    applyGains();
}

void ProjectModel::applyGains() {
    const std::optional<Report::Levels> processed = report_ ? report_->mix_levels : std::nullopt;
    const PlaybackGains g = matchLevels(processed, origLevels_, origReady_);
    gainProc_ = g.processedDb;
    gainOrig_ = g.originalDb;
    levelsMatched_ = g.matched;
    notify(Field::LevelsMatched);
    monitorDb_ = variant_ == Variant::Original ? gainOrig_ : gainProc_;
    notify(Field::MonitorDb);
    if (player_) player_->setVolume(playerVolume(gainProc_, listenDb_));
    if (origPlayer_) origPlayer_->setVolume(playerVolume(gainOrig_, listenDb_));
}

} // namespace zuvo::app
