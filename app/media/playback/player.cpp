/*
 * Ties one mapped WAV file to a group's position and passes transport calls on to the engine. A
 * player registers with the engine when made and leaves it when destroyed, so it must not outlive
 * its group or engine.
 */
#include "media/playback/player.h"

#include <algorithm>
#include <cmath>

#include "base/samples.h"
#include "media/playback/audio_output.h"
#include "media/playback/player_engine.h"

namespace zuvo::app {

PlayerOpening Player::open(PlayerEngine& engine, const QString& path) { return open(engine.mainGroup(), path); }

PlayerOpening Player::open(PlayerGroup& group, const QString& path) {
    WavOpening wav = WavData::open(path);
    if (!wav) return std::move(wav).error();
    // Nothing resamples on the way to the output, and positions count frames at the project rate,
    // so another rate is refused.
    if ((*wav)->rateHz() != kProjectRateHz)
        return QStringLiteral("rate %1 Hz, expected %2").arg((*wav)->rateHz()).arg(kProjectRateHz);
    return std::unique_ptr<Player>(new Player(group, std::move(wav).value(), path));
}

Player::Player(PlayerGroup& group, std::shared_ptr<const WavData> wav, QString path)
    : group_(group), engine_(group.engine()), wav_(std::move(wav)), path_(std::move(path)) {
    engine_.attach(this);
}

// Runs before the members go, so the callback has let go of this player while its samples still
// exist.
Player::~Player() { engine_.detach(this); }

bool Player::prepareToPlay() const { return wav_->frames() > 0; }

bool Player::play() { return engine_.play(this); }

bool Player::playAt(double seconds) {
    setCurrentTime(seconds);
    return play();
}

void Player::pause() { engine_.pause(this); }

// After the file has played out, the engine still counts as asked to play; the output's own state
// makes this false.
bool Player::isPlaying() const { return engine_.heard() == this && engine_.running(); }

bool Player::playingLockFree() const { return engine_.heard() == this && engine_.playRequested(); }

double Player::currentTime() const { return static_cast<double>(group_.positionFrames()) / kProjectRateHz; }

void Player::setCurrentTime(double seconds) {
    // NaN and infinity have no frame to round to, so the position stays as it was.
    if (!std::isfinite(seconds)) return;
    group_.setPositionFrames(std::llround(seconds * kProjectRateHz));
}

double Player::duration() const { return static_cast<double>(wav_->frames()) / kProjectRateHz; }

void Player::setVolume(float volume) {
    if (!std::isfinite(volume)) return;
    volume_ = std::clamp(volume, 0.0f, 1.0f);
}

} // namespace zuvo::app
