#pragma once
// The transport of the project: the players of the processed and the
// original mix on one playback engine, the playhead and its tick, the variant
// heard, the listening level and the gains that match the two mixes' levels.
// It plays, stops, seeks and switches within the rendered interval, and takes
// each newly rendered mix in place of the one it plays; the project model
// tells it when, and shows what goes wrong.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include <QObject>
#include <QString>

#include "base/result.h"
#include "base/samples.h"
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
    static constexpr double kPeakFloorDb = -120;
    static constexpr double kListenLimitDb = 120; // listening level clamp, dB

    // Every assignment is reported, also of an equal value.
    enum class Field {
        Playing,
        Playhead,
        Variant,
        ListenDb,
        MonitorDb,
        LevelsMatched,
        MixPeakDb,
        OrigReady,
        PlayPending
    };
    Q_ENUM(Field)

    // `settings` and `playback` must outlive the transport; without a
    // playback engine it makes one on a clock-paced null output.
    Transport(Settings& settings, PlayerEngine* playback, QObject* parent = nullptr);
    ~Transport() override;

    PlayerEngine& playback() { return *playback_; }
    Player* player() const { return player_.get(); }
    Player* origPlayer() const { return origPlayer_.get(); }
    // The player of the variant heard: the original one only when it exists.
    Player* activePlayer() const;

    enum class Start { Playing, NoMix, Failed };
    // Plays the heard variant from the playhead, from the start when the
    // playhead stands at the end. Without a mix nothing plays: the play is
    // held for the next mix when `mixComing` (a render under way brings
    // one), and `why` there is none is logged. Failed: the output did not
    // start.
    Start play(bool mixComing = false, const QString& why = {});
    // Pauses where it is; a held play is dropped.
    void stop();
    // The render a held play waited for brings no mix: the hold goes.
    void dropHold();
    // Moves the playhead, clamped into the rendered interval.
    void seek(SamplePos samples, bool log);
    void skip(double seconds);
    // Switches the variant heard at the same time; the original only when it
    // was rendered. Nothing when it is the one heard.
    void choose(Variant variant);
    // The playhead back to the start; players follow at their next play.
    void rewind();

    // A newly rendered processed mix.
    struct Mix {
        QString path;
        SamplePos start = 0;     // the interval's first project sample
        SampleCount samples = 0; // the interval's length
        std::optional<Report::Levels> levels;
        double peakDb = kPeakFloorDb;
        // The project processes something: without, the original is the
        // same mix and goes.
        bool processing = true;
        // The original player holds this interval's original mix.
        bool originalCurrent = false;
    };
    struct Taken {
        bool prepared = false; // the output took the new mix ahead of a play
        bool resume = false;   // a play was running or held: play() again
    };
    // Replaces the processed player by one of the new mix, keeping the
    // playhead inside the new interval; a play that was running or held is
    // for the caller to resume. When the file does not open, nothing plays the
    // old mix any more and the reason is returned.
    Result<Taken, QString> takeMix(const Mix& mix);
    // Replaces the original player by one of the newly rendered original
    // mix, playing on when the original was heard playing; its levels are
    // matched. The reason when the file does not open.
    Result<void, QString> takeOriginal(const QString& path, std::optional<Report::Levels> levels);
    // Nothing to render: the original goes, the playhead has no interval
    // and a held play has nothing to wait for, unless `endHold` is off.
    void dropMix(bool endHold = true);
    // No results at all: both players go, nothing plays.
    void clear();

    bool playing() const { return playing_; }
    SamplePos playhead() const { return playhead_; }
    // The playhead in project samples: plus the interval's start.
    SamplePos position() const { return playhead_ + (interval_ ? interval_->start : 0); }
    // Set while the timeline is dragged: the tick leaves the playhead alone.
    bool scrubbing() const { return scrubbing_; }
    void setScrubbing(bool on) { scrubbing_ = on; }
    // A play asked for before a mix was ready; it starts with the next mix.
    bool playPending() const { return playPending_; }
    Variant variant() const { return variant_; }
    // The video monitor kept in step; a stand-in without video until one is
    // set. `video` must outlive the transport.
    VideoSync& video() { return *video_; }
    void setVideo(VideoSync* video) { video_ = video ? video : &noVideo_; }
    // Brings the video to the playhead; `seeked` when the playhead jumped.
    void syncVideo(bool seeked) { video_->sync(position(), playing_, seeked); }

    // -- Listening level and A/B matching
    double listenDb() const { return listenDb_; }
    // Clamped and kept in the settings store; NaN changes nothing (false).
    bool setListenDb(double db);
    // Gains from the processed mix's levels and the original's, volumes set.
    void applyGains();
    // While the original of a newly taken mix is rendered, the processed mix
    // keeps the gain that matched the one before (lowered as its peak needs)
    // and the original player, which still holds the old original, keeps
    // its own: the level heard does not jump twice.
    double gainProc() const { return gainProc_; }
    double gainOrig() const { return gainOrig_; }
    double monitorDb() const { return monitorDb_; }
    bool levelsMatched() const { return levelsMatched_; }
    double mixPeakDb() const { return mixPeakDb_; }
    bool origReady() const { return origReady_; }
    const std::optional<Report::Levels>& origLevels() const { return origLevels_; }

signals:
    void changed(zuvo::app::parts::Transport::Field field);

private:
    struct Interval {
        std::int64_t start = 0;
        std::int64_t samples = 0;
    };
    // The last sample of the rendered interval; -1 without one.
    std::int64_t lastSample() const;
    void releasePlayer();
    void releaseOrigPlayer();
    void setPlaying(bool on);
    void setPlayhead(std::int64_t samples);
    void setVariant(Variant v);
    void setOrigReady(bool on);
    void setPlayPending(bool on);
    void halt(); // not playing, the tick stopped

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
    std::optional<Report::Levels> mixLevels_;
    // The gains of the last match, kept until the original of the mix now
    // taken is known.
    std::optional<std::pair<double, double>> heldGainsDb_;
    std::optional<Interval> interval_;
};

} // namespace parts

} // namespace zuvo::app
