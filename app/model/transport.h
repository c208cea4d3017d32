#pragma once
// The transport of the project: the players of the processed and the
// original mix on one playback engine, the playhead and its tick, the variant
// heard, the listening level and the gains that match the two mixes' levels.
// The project model decides when to play, seek and switch; this part holds
// the state and drives the players.

#include <cstdint>
#include <memory>
#include <optional>

#include <QObject>

#include "model/model_field.h"
#include "model/records/report.h"
#include "model/video_sync.h"

class QTimer;

namespace zuvo::app {

class Player;
class PlayerEngine;
class Settings;

enum class Variant { Processed, Original };

namespace parts {

class Transport final : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t kRateHz = 48000;
    static constexpr double kPeakFloorDb = -120;
    static constexpr double kListenLimitDb = 120; // listening level clamp, dB

    // `settings` and `playback` must outlive the transport; without a
    // playback engine it makes one on a clock-paced null output.
    Transport(Settings& settings, PlayerEngine* playback, QObject* parent = nullptr);
    ~Transport() override;

    PlayerEngine& playback() { return *playback_; }
    Player* player() const { return player_.get(); }
    Player* origPlayer() const { return origPlayer_.get(); }
    // The player of the variant heard: the original one only when it exists.
    Player* activePlayer() const;
    // Takes a new player; the one it replaces is dropped without a stop.
    void setPlayer(std::unique_ptr<Player> player);
    void setOrigPlayer(std::unique_ptr<Player> player);
    // Stops and drops a player.
    void releasePlayer();
    void releaseOrigPlayer();

    bool playing() const { return playing_; }
    void setPlaying(bool on);
    std::int64_t playhead() const { return playhead_; }
    void setPlayhead(std::int64_t samples);
    // Set while the timeline is dragged: the tick leaves the playhead alone.
    bool scrubbing() const { return scrubbing_; }
    void setScrubbing(bool on) { scrubbing_ = on; }
    // A play asked for before a mix was ready; it starts with the next mix.
    bool playPending() const { return playPending_; }
    void setPlayPending(bool on) { playPending_ = on; }
    Variant variant() const { return variant_; }
    void setVariant(Variant v);
    // The 30 Hz tick that follows the active player and ends the play;
    // ticked() follows each tick that had a player.
    void startTimer();
    void stopTimer();
    // The video monitor kept in step; a stand-in without video until one is
    // set. `video` must outlive the transport.
    VideoSync& video() { return *video_; }
    void setVideo(VideoSync* video) { video_ = video ? video : &noVideo_; }

    // -- Listening level and A/B matching
    double listenDb() const { return listenDb_; }
    // Clamped and kept in the settings store; NaN changes nothing (false).
    bool setListenDb(double db);
    // Gains from the processed mix's levels and the original's, volumes set.
    void applyGains(const std::optional<Report::Levels>& processed);
    double gainProc() const { return gainProc_; }
    double gainOrig() const { return gainOrig_; }
    double monitorDb() const { return monitorDb_; }
    bool levelsMatched() const { return levelsMatched_; }
    double mixPeakDb() const { return mixPeakDb_; }
    void setMixPeakDb(double db);
    bool origReady() const { return origReady_; }
    void setOrigReady(bool on);
    const std::optional<Report::Levels>& origLevels() const { return origLevels_; }
    void setOrigLevels(std::optional<Report::Levels> levels) { origLevels_ = std::move(levels); }

signals:
    void changed(zuvo::app::ModelField field);
    void ticked();

private:
    Settings& settings_;
    std::unique_ptr<PlayerEngine> ownPlayback_;
    PlayerEngine* playback_ = nullptr;
    std::unique_ptr<Player> player_;
    std::unique_ptr<Player> origPlayer_;
    QTimer* timer_ = nullptr;
    bool playing_ = false;
    std::int64_t playhead_ = 0;
    bool scrubbing_ = false;
    bool playPending_ = false;
    NoVideo noVideo_;
    VideoSync* video_ = &noVideo_;
    Variant variant_ = Variant::Processed;
    double listenDb_ = 0;
    double gainProc_ = 0;
    double gainOrig_ = 0;
    double monitorDb_ = 0;
    bool levelsMatched_ = false;
    double mixPeakDb_ = kPeakFloorDb;
    bool origReady_ = false;
    std::optional<Report::Levels> origLevels_;
};

} // namespace parts

} // namespace zuvo::app
