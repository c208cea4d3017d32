#pragma once
// The application's playback: one output shared by every player made on it,
// at most one player heard at a time. Players stand in groups; the players of
// one group share a frame counter, so switching the heard player within a
// group hands over at the very next sample.
//
// Control calls come from the owner's thread. The output's callback reads the
// heard player and the counters without a lock, and a page-in thread reads the
// heard mixes ahead of the cursor so the callback never waits for the disk.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "media/playback/audio_output.h"

namespace zuvo::app {

class Player;
class PlayerEngine;

// Players at one position: the transport's mixes, or the candidates of an
// audition. Must outlive its players.
class PlayerGroup {
public:
    explicit PlayerGroup(PlayerEngine& engine) : engine_(engine) {}
    PlayerGroup(const PlayerGroup&) = delete;
    PlayerGroup& operator=(const PlayerGroup&) = delete;

    PlayerEngine& engine() const { return engine_; }
    // The frame being heard while playing, else where playback resumes.
    std::int64_t positionFrames() const { return heard_.load(); }
    void setPositionFrames(std::int64_t frames);

private:
    friend class PlayerEngine;
    PlayerEngine& engine_;
    std::atomic<std::int64_t> cursor_{0}; // the next frame handed to the output
    std::atomic<std::int64_t> heard_{0};  // the frame the listener hears
    std::atomic<std::int64_t> floor_{0};  // the last position set; heard_ stays at or above it
};

class PlayerEngine {
public:
    explicit PlayerEngine(std::unique_ptr<AudioOutput> output);
    // Players made on the engine must be gone.
    ~PlayerEngine();
    PlayerEngine(const PlayerEngine&) = delete;
    PlayerEngine& operator=(const PlayerEngine&) = delete;

    // The group players join when opened without one.
    PlayerGroup& mainGroup() { return main_; }
    // The main group's position in frames at the project rate.
    std::int64_t positionFrames() const { return main_.positionFrames(); }
    void setPositionFrames(std::int64_t frames) { main_.setPositionFrames(frames); }

    // The player being heard, or nothing; running() tells whether it plays.
    const Player* heard() const { return heard_.load(); }
    bool running() const;
    // Asked to play and not paused since; readable from any thread.
    bool playRequested() const { return playing_.load(); }

    AudioOutput& output() { return *output_; }

private:
    friend class Player;
    // Makes `player` the one heard and starts the output when it is not
    // running; false when the output cannot start.
    bool play(Player* player);
    // Stops the output when `player` is the one heard; its group then
    // resumes from the frame that was being heard.
    void pause(const Player* player);
    void attach(const Player* player);
    void detach(const Player* player);
    bool pull(float* out, int frames, std::int64_t queuedFrames);
    void pageLoop();
    void pageIn();

    std::unique_ptr<AudioOutput> output_;
    PlayerGroup main_{*this};
    std::atomic<Player*> heard_{nullptr};
    std::atomic<bool> playing_{false};
    std::atomic<bool> inPull_{false};

    std::mutex playersMutex_;
    std::vector<const Player*> players_;
    std::mutex pageMutex_;
    std::condition_variable pageWake_;
    bool pageQuit_ = false;
    std::thread pager_;
};

} // namespace zuvo::app
