/*
 * Plays one of two mixes of the same interval from one playhead, counted in samples from the
 * interval's start. While playing, a timer copies the heard player's time into the playhead; a
 * seek goes the other way, from the playhead to the player. A new mix comes in through takeMix,
 * which may hold the last matching gains until takeOriginal brings the original that belongs to
 * it. The setters store a value before they emit changed, so a listener reads the new one, though
 * the caller's later steps have not yet run.
 */
#include "model/transport.h"

#include <algorithm>
#include <cmath>

#include <QTimer>

#include "base/samples.h"
#include "media/playback/clock.h"
#include "media/playback/null_output.h"
#include "media/playback/player.h"
#include "media/playback/player_engine.h"
#include "model/log_values.h"
#include "model/records/level_match.h"
#include "shell/core/log.h"
#include "shell/core/settings.h"

namespace zuvo::app::parts {

namespace {

const QString kTransport = QStringLiteral("transport");

std::unique_ptr<PlayerEngine> nullPlayback() {
    // One clock serves each engine made here and stays alive after this function returns.
    static SteadyClock clock;
    return std::make_unique<PlayerEngine>(std::make_unique<NullOutput>(clock));
}

} // namespace

Transport::Transport(Settings& settings, PlayerEngine* playback, QObject* parent)
    : QObject(parent), settings_(settings) {
    if (!playback) {
        ownPlayback_ = nullPlayback();
        playback = ownPlayback_.get();
    }
    playback_ = playback;
    if (auto db = settings_.integer(QStringLiteral("listenDb"))) listenDb_ = static_cast<double>(*db);
    timer_ = new QTimer(this);
    // Integer division gives 33 ms, about 30 ticks a second.
    timer_->setInterval(1000 / 30);
    connect(timer_, &QTimer::timeout, this, [this] {
        const Player* p = activePlayer();
        if (!p) return;
        // Rounded to the nearest sample: a time that comes back a hair under a whole sample would
        // otherwise lose one.
        if (!scrubbing_) setPlayhead(std::llround(p->currentTime() * kProjectRateHz));
        // A mix that ran out ends the playback here, after the playhead took its last position, so
        // the next play() can see that it stands at the end.
        if (!p->isPlaying()) halt();
        syncVideo(false);
    });
}

Transport::~Transport() {
    // Players detach from the playback engine, which may be ours.
    player_.reset();
    origPlayer_.reset();
}

// Falls back to the processed player when the original is missing, and gives null when that is
// missing too, so callers test the result.
Player* Transport::activePlayer() const {
    if (variant_ == Variant::Original && origPlayer_) return origPlayer_.get();
    return player_.get();
}

// An interval of 100 samples gives 99 and an empty one 0, so only a missing interval gives -1.
std::int64_t Transport::lastSample() const {
    return interval_ ? std::max<std::int64_t>(interval_->samples - 1, 0) : -1;
}

Transport::Start Transport::play(bool mixComing, const QString& why) {
    Player* p = activePlayer();
    if (!p) {
        Log::write(kTransport, QStringLiteral("play: nicio redare disponibilă (%1)").arg(why));
        if (mixComing) {
            setPlayPending(true);
            Log::write(kTransport, QStringLiteral("redare reținută: pornește când mixul e gata"));
        }
        return Start::NoMix;
    }
    const std::int64_t bound = lastSample();
    // With 48000 samples the bound is 47999, and a playhead there or beyond starts again at 0.
    // Without an interval, or with a single sample, the playhead is left as it is.
    if (bound > 0 && playhead_ >= bound) setPlayhead(0);
    const bool started = p->playAt(static_cast<double>(playhead_) / kProjectRateHz);
    // Set from the outcome, so a failed start also clears a playing state left from before.
    setPlaying(started);
    Log::write(kTransport, QStringLiteral("play de la %1 eșantioane → %2; vol %3")
                               .arg(playhead_)
                               .arg(started ? QStringLiteral("pornit") : QStringLiteral("EȘUAT"))
                               .arg(p->volume(), 0, 'f', 3));
    if (!started) {
        Log::write(kTransport, QStringLiteral("redarea nu a pornit (dispozitiv audio indisponibil?)"));
        return Start::Failed;
    }
    // stop() logs the drift figures gathered from here on, so they are cleared before the first
    // sync.
    video_->resetStats();
    syncVideo(false);
    timer_->start();
    return Start::Playing;
}

void Transport::stop() {
    if (Player* p = activePlayer()) p->pause();
    halt();
    setPlayPending(false);
    Log::write(kTransport, QStringLiteral("stop la %1 eșantioane").arg(playhead_));
    // playing_ is already false here, so the video is told to stand still, and is forced to the
    // exact playhead.
    syncVideo(true);
    Log::write(QStringLiteral("video"), QStringLiteral("stop: derivă maximă %1 ms, resincronizări %2")
                                            .arg(video_->maxDriftMs(), 0, 'f', 1)
                                            .arg(video_->resyncs()));
}

void Transport::dropHold() {
    // Without a hold there is nothing to log or report.
    if (!playPending_) return;
    setPlayPending(false);
    Log::write(kTransport, QStringLiteral("redarea reținută renunță: randarea nu aduce niciun mix"));
}

void Transport::seek(std::int64_t samples, bool log) {
    // In an interval of 1000 samples, 5000 becomes 999 and -20 becomes 0. Without an interval the
    // upper limit is 0, so the playhead goes to the start.
    setPlayhead(std::max<std::int64_t>(std::min(samples, std::max<std::int64_t>(lastSample(), 0)), 0));
    if (log)
        Log::write(kTransport,
                   QStringLiteral("seek la %1 eșantioane (redare: %2)").arg(playhead_).arg(yesNo(playing_)));
    // A stopped player is not moved: play() hands it the playhead when it starts.
    if (playing_)
        if (Player* p = activePlayer()) p->setCurrentTime(static_cast<double>(playhead_) / kProjectRateHz);
    syncVideo(true);
}

void Transport::skip(double seconds) {
    if (!std::isfinite(seconds)) return;
    // The product can overflow to infinity even for finite seconds. The clamp catches that, keeps
    // the cast to an integer defined and leaves the sum with the playhead far from the 64-bit
    // limit; seek() then fits it into the interval.
    const double delta = std::clamp(std::round(seconds * kProjectRateHz), -9.0e15, 9.0e15);
    seek(playhead_ + static_cast<std::int64_t>(delta), true);
}

void Transport::choose(Variant v) {
    if (v == variant_ || (v == Variant::Original && !origPlayer_)) return;
    const bool wasPlaying = playing_;
    // Read before setVariant(), because activePlayer() answers by variant_.
    Player* leaving = activePlayer();
    const double position =
        wasPlaying && leaving ? leaving->currentTime() : static_cast<double>(playhead_) / kProjectRateHz;
    setVariant(v);
    // Must follow setVariant(), which decides the gain shown as monitorDb_, and come before the
    // other player starts, so that it starts at its own volume.
    applyGains();
    if (Player* joining = activePlayer()) {
        // Both players read one frame counter, already at the position:
        // play() on the other player takes over at the next sample, so the
        // side being left is not paused first (that would stop the output
        // between the two, and setting the time would replay what the
        // device still holds).
        if (wasPlaying) {
            joining->play();
        } else {
            // Nothing is running to take over from, so the player is placed at the playhead.
            joining->setCurrentTime(position);
            if (leaving && leaving != joining) leaving->pause();
        }
    }
    syncVideo(false);
    Log::write(QStringLiteral("compare"),
               QStringLiteral("variantă %1 la %2 s; redare=%3; câștig %4 dB")
                   .arg(v == Variant::Original ? QStringLiteral("Original") : QStringLiteral("Procesat"))
                   .arg(position, 0, 'f', 3)
                   .arg(yesNo(wasPlaying))
                   .arg(f2(monitorDb_)));
}

void Transport::rewind() { setPlayhead(0); }

Result<Transport::Taken, QString> Transport::takeMix(const Mix& mix) {
    const bool wasPlaying = playing_;
    // Noted before any player is released: when the original is the one heard, the playhead and
    // the running playback stay with it.
    const bool wasOriginal = variant_ == Variant::Original && origPlayer_;
    // Replaced first, because the playhead is limited further down by the new interval's length.
    interval_ = Interval{mix.start, mix.samples};
    mixLevels_ = mix.levels;

    if (player_) player_->stop();
    PlayerOpening fresh = Player::open(*playback_, mix.path);
    if (!fresh) {
        // Never leave the old mix playing under the new results.
        releasePlayer();
        // A heard original has its own player, which goes on, so only a heard processed mix halts.
        if (!wasOriginal) halt();
        return std::move(fresh).error();
    }
    player_ = std::move(fresh).value();
    if (!mix.processing) {
        releaseOrigPlayer();
        origLevels_.reset();
        setVariant(Variant::Processed);
    }
    // The last match holds until the new original is known.
    if (!origPlayer_ || mix.originalCurrent) heldGainsDb_.reset();
    else if (levelsMatched_) heldGainsDb_ = std::pair{gainProc_, gainOrig_};
    // This flag and the held gains must be settled before applyGains(), which uses the held pair
    // only while the original is not ready.
    setOrigReady(origPlayer_ && mix.originalCurrent);
    mixPeakDb_ = mix.peakDb;
    emit changed(Field::MixPeakDb);
    applyGains();
    Taken taken;
    taken.prepared = player_->prepareToPlay();
    if (!wasOriginal) {
        // A playhead at 90000 moves to 47999 when the new mix has 48000 samples.
        setPlayhead(std::min(playhead_, lastSample()));
        // Read before the hold is cleared on the next line, or a held play would be lost.
        taken.resume = wasPlaying || playPending_;
        setPlayPending(false);
    }
    return taken;
}

Result<void, QString> Transport::takeOriginal(const QString& path, std::optional<Report::Levels> levels) {
    // Opened before the old player is touched, so a file that fails to open leaves the old
    // original, its levels and the gains as they were.
    PlayerOpening opened = Player::open(*playback_, path);
    if (!opened) return std::move(opened).error();
    std::unique_ptr<Player> fresh = std::move(opened).value();
    fresh->prepareToPlay();
    // Asked before the old player stops, since afterwards it would no longer count as playing.
    const bool playOn = origPlayer_ && origPlayer_->isPlaying() && variant_ == Variant::Original;
    if (origPlayer_) origPlayer_->stop();
    origPlayer_ = std::move(fresh);
    if (playOn) origPlayer_->play();
    origLevels_ = std::move(levels);
    // The new original can be matched for real, so the held pair ends before applyGains() runs.
    heldGainsDb_.reset();
    setOrigReady(true);
    applyGains();
    return {};
}

// Unlike clear(), this keeps the processed player and does not halt.
void Transport::dropMix(bool endHold) {
    if (endHold) dropHold();
    interval_.reset();
    mixLevels_.reset();
    heldGainsDb_.reset();
    setOrigReady(false);
    releaseOrigPlayer();
    setVariant(Variant::Processed);
}

void Transport::clear() {
    releasePlayer();
    releaseOrigPlayer();
    interval_.reset();
    mixLevels_.reset();
    origLevels_.reset();
    heldGainsDb_.reset();
    setOrigReady(false);
    setVariant(Variant::Processed);
    halt();
    setPlayPending(false);
}

void Transport::releasePlayer() {
    if (!player_) return;
    player_->stop();
    player_.reset();
}

void Transport::releaseOrigPlayer() {
    if (!origPlayer_) return;
    origPlayer_->stop();
    origPlayer_.reset();
}

void Transport::setPlaying(bool on) {
    playing_ = on;
    emit changed(Field::Playing);
}

void Transport::setPlayPending(bool on) {
    playPending_ = on;
    emit changed(Field::PlayPending);
}

// Ends the tick and the playing state, not the sound: callers have paused or released the player
// before, or it has ended by itself.
void Transport::halt() {
    setPlaying(false);
    timer_->stop();
}

// Stores the value as given; seek() and takeMix() do the limiting.
void Transport::setPlayhead(std::int64_t samples) {
    playhead_ = samples;
    emit changed(Field::Playhead);
}

void Transport::setVariant(Variant v) {
    variant_ = v;
    emit changed(Field::Variant);
}

bool Transport::setListenDb(double db) {
    // The store keeps a whole number; a value that is not finite or far
    // outside any listening range is clamped rather than stored as nonsense.
    if (std::isnan(db)) return false;
    listenDb_ = std::clamp(db, -kListenLimitDb, kListenLimitDb);
    emit changed(Field::ListenDb);
    // Only the stored value is rounded: -7.5 dB is heard as set now, but comes back as -8 when the
    // transport is next built.
    settings_.setInteger(QStringLiteral("listenDb"), static_cast<qint64>(std::round(listenDb_)));
    applyGains();
    return true;
}

void Transport::applyGains() {
    PlaybackGains g = matchLevels(mixLevels_, origLevels_, origReady_);
    if (heldGainsDb_ && !origReady_) {
        const double peak =
            mixLevels_ && mixLevels_->sample_peak_dbfs ? *mixLevels_->sample_peak_dbfs : kMissingPeakDbfs;
        // Peak plus gain must stay within the ceiling. If the ceiling were -1 dBFS, a new peak of
        // -3 would allow 2 dB, so a held gain of 4 is lowered to 2. The original's file has not
        // changed, so its gain needs no new limit.
        g.processedDb = std::min(heldGainsDb_->first, kPlaybackCeilingDbfs - peak);
        g.originalDb = heldGainsDb_->second;
    }
    gainProc_ = g.processedDb;
    gainOrig_ = g.originalDb;
    levelsMatched_ = g.matched;
    emit changed(Field::LevelsMatched);
    monitorDb_ = variant_ == Variant::Original ? gainOrig_ : gainProc_;
    emit changed(Field::MonitorDb);
    // Both volumes are set, also that of the player not heard, so a switch between them needs no
    // catching up.
    if (player_) player_->setVolume(playerVolume(gainProc_, listenDb_));
    if (origPlayer_) origPlayer_->setVolume(playerVolume(gainOrig_, listenDb_));
}

void Transport::setOrigReady(bool on) {
    origReady_ = on;
    emit changed(Field::OrigReady);
}

} // namespace zuvo::app::parts
