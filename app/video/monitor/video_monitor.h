#pragma once
// The project's reference video: which file and where it starts on the
// timeline, what opening it found, the player whose picture the views show
// and a still of its first frame; and the picture kept in step with the
// transport (video_sync.cpp). Main thread only. Opening runs on a worker
// and every late result is dropped by the load's generation.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QImage>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include "model/records/project_refs.h"
#include "shell/core/text_keys.h"
#include "video/extract/extract_audio.h"
#include "video/monitor/video_player.h"

namespace zuvo::app {

class Clock;
class Settings;
class VideoBackend;

struct VideoState {
    enum class Kind { Unsupported, None, Loading, Ready, Missing };
    Kind kind = Kind::None;
    K key = K::videoFailed; // the reason, for Unsupported only

    static VideoState unsupported(K key) { return {Kind::Unsupported, key}; }
    static VideoState none() { return {Kind::None}; }
    static VideoState loading() { return {Kind::Loading}; }
    static VideoState ready() { return {Kind::Ready}; }
    static VideoState missing() { return {Kind::Missing}; }
    bool is(Kind k) const { return kind == k; }
    bool operator==(const VideoState& o) const { return kind == o.kind && (kind != Kind::Unsupported || key == o.key); }
};

enum class VideoMode { Docked, Hidden, Detached };
QString text(VideoMode mode);
// Exactly "docked", "hidden" or "detached".
std::optional<VideoMode> videoModeFromText(const QString& text);

enum class VideoOutside { Inside, Before, After };

// Extensions that always count as video, lower case.
const QStringList& videoExtensions();
// A video by its extension or by the type its name says.
bool isVideoPath(const QString& path);

class VideoMonitor final : public QObject {
    Q_OBJECT
public:
    enum class Field { Ref, State, DisplaySize, Fps, Duration, HasAudioTrack, Outside, Still, Mode };
    Q_ENUM(Field)

    // `backend`, `clock` and `settings` must outlive the monitor.
    VideoMonitor(VideoBackend& backend, const Clock& clock, Settings& settings, QObject* parent = nullptr);
    ~VideoMonitor() override;

    const std::optional<VideoRef>& ref() const { return ref_; }
    const VideoState& state() const { return state_; }
    QSizeF displaySize() const { return displaySize_; }
    double fps() const { return fps_; }
    double duration() const { return duration_; }
    bool hasAudioTrack() const { return hasAudioTrack_; }
    VideoOutside outside() const { return outside_; }
    const std::optional<QImage>& still() const { return still_; }
    VideoMode mode() const { return mode_; }
    // Writes "videoMode"; pauses the player when hidden, else resyncs.
    void setMode(VideoMode mode);
    VideoPlayer& player() { return player_; }
    const std::shared_ptr<ExtractFlag>& extractFlag() const { return extractFlag_; }

    // Saves the session; set by the project model.
    std::function<void()> onChange;
    // sync() at the transport's position and playing flag, force off.
    std::function<void()> resync;

    void load(const QUrl& url, std::int64_t offset);
    // A reference read from a project or session file; saves nothing.
    void restore(const std::optional<VideoRef>& ref);
    void clear(bool persist);
    std::int64_t offsetSamples() const { return ref_ ? ref_->offsetSamples : 0; }
    VideoPlayer::AudioOff audioTracksDisabled() const { return player_.audioTracksDisabled(); }
    // The still at `seconds` of the current reference.
    QCoro::Task<> loadStill(double seconds);

    // -- Keeping in step with the transport (video_sync.cpp)
    void sync(std::int64_t samples, bool playing, bool force);
    void setOffset(std::int64_t samples);
    void nudge(int frames);
    void resetStats();
    // Samples per frame for a nudge of `frames` at `fps`.
    static std::int64_t nudgeSamples(double fps, int frames);

    double maxDriftMs() const { return maxDriftMs_; }
    int resyncs() const { return resyncs_; }
    double lastDriftMs() const { return lastDriftMs_; }
    double seekLatencyMs() const { return seekLatencyMs_; }
    double driftSumMs() const { return driftSumMs_; }
    int driftN() const { return driftN_; }
    float rateMin() const { return rateMin_; }
    float rateMax() const { return rateMax_; }
    double lead() const { return lead_; }
    bool seeking() const { return seeking_; }
    bool pendingSeek() const { return pendingSeek_.has_value(); }
    bool wantPlay() const { return wantPlay_; }
    int warm() const { return warm_; }
    int generation() const { return generation_; }

signals:
    void changed(zuvo::app::VideoMonitor::Field field);

private:
    QCoro::Task<> prepare(QString path);
    void onStatus(int generation, bool ready, const QString& error);
    void seek(double target, std::optional<std::int64_t> startedNs);
    void seekDone(std::optional<std::int64_t> startedNs);
    void setRef(std::optional<VideoRef> ref);
    void setState(VideoState state);
    void setStill(std::optional<QImage> still);
    void setOutside(VideoOutside outside);
    void callResync() {
        if (resync) resync();
    }

    VideoBackend& backend_;
    VideoPlayer& player_;
    const Clock& clock_;
    Settings& settings_;
    std::shared_ptr<ExtractFlag> extractFlag_ = std::make_shared<ExtractFlag>();
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    std::optional<VideoRef> ref_;
    VideoState state_;
    QSizeF displaySize_{16, 9};
    double fps_ = 0;
    double duration_ = 0;
    bool hasAudioTrack_ = false;
    VideoOutside outside_ = VideoOutside::Inside;
    std::optional<QImage> still_;
    VideoMode mode_ = VideoMode::Docked;
    int audioStreams_ = 0;

    double maxDriftMs_ = 0;
    int resyncs_ = 0;
    double lastDriftMs_ = 0;
    double seekLatencyMs_ = 0;
    double driftSumMs_ = 0;
    int driftN_ = 0;
    int generation_ = 0;
    bool seeking_ = false;
    std::optional<double> pendingSeek_;
    bool wantPlay_ = false;
    double lead_ = 0.04;
    int warm_ = 0;
    float rateMin_ = 1.0f;
    float rateMax_ = 1.0f;
};

} // namespace zuvo::app
