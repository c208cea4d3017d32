#pragma once
// The application's playback: one output and one frame counter shared by
// every player made on it. At most one player is heard at a time; switching
// the heard player keeps the counter, so the other mix takes over at the
// very next sample.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "media/playback/audio_output.h"

namespace zuvo::app {

class Player;

class PlayerEngine {
public:
    explicit PlayerEngine(std::unique_ptr<AudioOutput> output);
    ~PlayerEngine();

    // The shared position in frames at 48000 Hz.
    std::int64_t positionFrames() const;
    void setPositionFrames(std::int64_t frames);

    // The player being heard, or nothing; running() tells whether it plays.
    const Player* heard() const;
    bool running() const;

    AudioOutput& output() { return *output_; }

private:
    friend class Player;
    // Makes `player` the one heard and starts the output; false when the
    // output cannot start.
    bool play(Player* player);
    // Stops the output when `player` is the one heard.
    void pause(const Player* player);
    // Forgets a player that goes away.
    void detach(const Player* player);
    bool pull(float* out, int frames);

    std::unique_ptr<AudioOutput> output_;
    mutable std::mutex mutex_;
    Player* heard_ = nullptr;
    std::int64_t frame_ = 0;
    std::atomic<bool> playing_{false};
};

} // namespace zuvo::app
