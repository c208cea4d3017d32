#include "media/playback/player_engine.h"

#include <algorithm>

#include "media/playback/player.h"

namespace zuvo::app {

PlayerEngine::PlayerEngine(std::unique_ptr<AudioOutput> output) : output_(std::move(output)) {}

PlayerEngine::~PlayerEngine() { output_->stop(); }

std::int64_t PlayerEngine::positionFrames() const {
    std::lock_guard lock(mutex_);
    return frame_;
}

void PlayerEngine::setPositionFrames(std::int64_t frames) {
    std::lock_guard lock(mutex_);
    frame_ = std::max<std::int64_t>(0, frames);
}

const Player* PlayerEngine::heard() const {
    std::lock_guard lock(mutex_);
    return heard_;
}

bool PlayerEngine::running() const { return playing_.load(); }

bool PlayerEngine::play(Player* player) {
    {
        std::lock_guard lock(mutex_);
        heard_ = player;
    }
    if (playing_.load() && output_->running()) return true;
    playing_ = output_->start([this](float* out, int frames) { return pull(out, frames); });
    return playing_.load();
}

void PlayerEngine::pause(const Player* player) {
    {
        std::lock_guard lock(mutex_);
        if (heard_ != player) return;
    }
    playing_ = false;
    output_->stop();
}

void PlayerEngine::detach(const Player* player) {
    bool wasHeard = false;
    {
        std::lock_guard lock(mutex_);
        if (heard_ == player) {
            heard_ = nullptr;
            wasHeard = true;
        }
    }
    if (wasHeard) {
        playing_ = false;
        output_->stop();
    }
}

bool PlayerEngine::pull(float* out, int frames) {
    std::lock_guard lock(mutex_);
    if (!heard_ || !playing_.load()) return false;
    const WavData& wav = heard_->data();
    wav.addStereo(frame_, frames, heard_->volume(), out);
    frame_ = std::min(frame_ + frames, std::max<std::int64_t>(frame_, wav.frames()));
    if (frame_ >= wav.frames()) {
        playing_ = false;
        return false;
    }
    return true;
}

} // namespace zuvo::app
