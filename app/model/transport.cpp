#include "model/transport.h"

#include <algorithm>
#include <cmath>

#include <QTimer>

#include "media/playback/clock.h"
#include "media/playback/null_output.h"
#include "media/playback/player.h"
#include "media/playback/player_engine.h"
#include "model/records/level_match.h"
#include "shell/base/settings.h"

namespace zuvo::app::parts {

namespace {

std::unique_ptr<PlayerEngine> nullPlayback() {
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
    timer_->setInterval(1000 / 30);
    connect(timer_, &QTimer::timeout, this, [this] {
        const Player* p = activePlayer();
        if (!p) return;
        if (!scrubbing_) setPlayhead(std::llround(p->currentTime() * kRateHz));
        if (!p->isPlaying()) {
            setPlaying(false);
            stopTimer();
        }
        emit ticked();
    });
}

Transport::~Transport() {
    // Players detach from the playback engine, which may be ours.
    player_.reset();
    origPlayer_.reset();
}

Player* Transport::activePlayer() const {
    if (variant_ == Variant::Original && origPlayer_) return origPlayer_.get();
    return player_.get();
}

void Transport::setPlayer(std::unique_ptr<Player> player) { player_ = std::move(player); }

void Transport::setOrigPlayer(std::unique_ptr<Player> player) { origPlayer_ = std::move(player); }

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
    emit changed(ModelField::Playing);
}

void Transport::setPlayhead(std::int64_t samples) {
    playhead_ = samples;
    emit changed(ModelField::Playhead);
}

void Transport::setVariant(Variant v) {
    variant_ = v;
    emit changed(ModelField::Variant);
}

void Transport::startTimer() { timer_->start(); }
void Transport::stopTimer() { timer_->stop(); }

bool Transport::setListenDb(double db) {
    // The store keeps a whole number; a value that is not finite or far
    // outside any listening range is clamped rather than stored as nonsense.
    if (std::isnan(db)) return false;
    listenDb_ = std::clamp(db, -kListenLimitDb, kListenLimitDb);
    emit changed(ModelField::ListenDb);
    settings_.setInteger(QStringLiteral("listenDb"), static_cast<qint64>(std::round(listenDb_)));
    return true;
}

void Transport::applyGains(const std::optional<Report::Levels>& processed) {
    const PlaybackGains g = matchLevels(processed, origLevels_, origReady_);
    gainProc_ = g.processedDb;
    gainOrig_ = g.originalDb;
    levelsMatched_ = g.matched;
    emit changed(ModelField::LevelsMatched);
    monitorDb_ = variant_ == Variant::Original ? gainOrig_ : gainProc_;
    emit changed(ModelField::MonitorDb);
    if (player_) player_->setVolume(playerVolume(gainProc_, listenDb_));
    if (origPlayer_) origPlayer_->setVolume(playerVolume(gainOrig_, listenDb_));
}

void Transport::setMixPeakDb(double db) {
    mixPeakDb_ = db;
    emit changed(ModelField::MixPeakDb);
}

void Transport::setOrigReady(bool on) {
    origReady_ = on;
    emit changed(ModelField::OrigReady);
}

} // namespace zuvo::app::parts
