#pragma once
// One mix ready to play on the shared PlayerEngine: a mapped WAV file with
// its volume. Time is its group's counter, so all players of one group stand
// at the same position.

#include <atomic>
#include <cstdint>
#include <memory>

#include <QString>

#include "media/playback/wav_data.h"

namespace zuvo::app {

class Player;
class PlayerEngine;
class PlayerGroup;

// A player, or why the file cannot be played.
using PlayerOpening = Result<std::unique_ptr<Player>, QString>;

class Player {
public:
    static PlayerOpening open(PlayerGroup& group, const QString& path);
    // In the engine's main group.
    static PlayerOpening open(PlayerEngine& engine, const QString& path);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // True when the file's samples can be read.
    bool prepareToPlay() const;
    // Plays from the current time; false when the output cannot start.
    bool play();
    // Plays from `seconds`.
    bool playAt(double seconds);
    void pause();
    // Pauses; the position stays where it is.
    void stop() { pause(); }
    bool isPlaying() const;
    // isPlaying() for another thread: read without a lock and without asking
    // the device, so true until the engine is told to pause.
    bool playingLockFree() const;
    // A player always plays at its own speed: rate 1, rate changes off.
    float rate() const { return 1.0f; }
    bool enableRate() const { return false; }

    double currentTime() const; // seconds; readable from any thread
    void setCurrentTime(double seconds);
    double duration() const; // seconds
    std::int64_t frames() const { return wav_->frames(); }

    // Linear gain, 0 to 1; heard from the next block on.
    void setVolume(float volume);
    float volume() const { return volume_.load(); }

    const QString& path() const { return path_; }
    const WavData& data() const { return *wav_; }
    std::shared_ptr<const WavData> shared() const { return wav_; }
    PlayerGroup& group() const { return group_; }

private:
    Player(PlayerGroup& group, std::shared_ptr<const WavData> wav, QString path);

    PlayerGroup& group_;
    PlayerEngine& engine_;
    std::shared_ptr<const WavData> wav_;
    QString path_;
    std::atomic<float> volume_{1.0f};
};

} // namespace zuvo::app
