#include "model/project_model.h"

#include <cmath>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>

#include "media/playback/clock.h"
#include "media/playback/null_output.h"
#include "media/playback/player.h"
#include "media/playback/player_engine.h"
#include "media/playback/wave_file.h"
#include "model/audition.h"
#include "model/import_queue.h"
#include "shell/base/log.h"
#include "shell/base/settings.h"

namespace zuvo::app {

namespace {

std::unique_ptr<PlayerEngine> nullPlayback() {
    static SteadyClock clock;
    return std::make_unique<PlayerEngine>(std::make_unique<NullOutput>(clock));
}

} // namespace

ProjectModel::ProjectModel(bool persist, Settings& settings, PlayerEngine* playback, QObject* parent)
    : QObject(parent), settings_(settings), persist_(persist) {
    if (!playback) {
        ownPlayback_ = nullPlayback();
        playback = ownPlayback_.get();
    }
    playback_ = playback;
    waveMode_ = settings_.text(QStringLiteral("waveMode")) == QStringLiteral("processed") ? WaveMode::Processed
                                                                                          : WaveMode::Source;
    waveVZoom_ = std::max(settings_.number(QStringLiteral("waveVZoom"), 0.0), 1.0);
    if (auto db = settings_.integer(QStringLiteral("listenDb"))) listenDb_ = static_cast<double>(*db);
    imports_ = new ImportQueue(*this);
    audition_ = std::make_unique<Audition>(*playback_);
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
        video_->sync(projectPosition(), playing_, false);
    });
}

ProjectModel::~ProjectModel() {
    // Players detach from the playback engine, which may be ours.
    audition_.reset();
    player_.reset();
    origPlayer_.reset();
}

namespace {
ProjectModel* sharedModel = nullptr;
} // namespace

ProjectModel& ProjectModel::shared() {
    Q_ASSERT(sharedModel);
    return *sharedModel;
}

void ProjectModel::setShared(ProjectModel* model) { sharedModel = model; }

void ProjectModel::setSelectedID(std::optional<QString> id) {
    selectedID_ = std::move(id);
    notify(Field::SelectedID);
}

void ProjectModel::setTextEditing(bool on) {
    textEditing_ = on;
    notify(Field::TextEditing);
}

void ProjectModel::setTimelineScrollX(double x) {
    timelineScrollX_ = x;
    notify(Field::TimelineScrollX);
}

void ProjectModel::setWaveMode(WaveMode mode) {
    waveMode_ = mode;
    notify(Field::WaveMode);
    settings_.setText(QStringLiteral("waveMode"),
                      mode == WaveMode::Processed ? QStringLiteral("processed") : QStringLiteral("source"));
}

void ProjectModel::setWaveVZoom(double zoom) {
    waveVZoom_ = zoom;
    notify(Field::WaveVZoom);
    settings_.setNumber(QStringLiteral("waveVZoom"), zoom);
}

void ProjectModel::setPixelsPerSecond(double pps) {
    pixelsPerSecond_ = pps;
    notify(Field::PixelsPerSecond);
}

void ProjectModel::setFit(bool on) {
    fit_ = on;
    notify(Field::Fit);
}

void ProjectModel::setNotice(std::optional<Notice> notice) {
    notice_ = std::move(notice);
    notify(Field::Notice);
}

void ProjectModel::setIssue(std::optional<Notice> issue) {
    issue_ = std::move(issue);
    notify(Field::Issue);
}

void ProjectModel::setTracks(std::vector<Track> tracks) {
    tracks_ = std::move(tracks);
    notify(Field::Tracks);
}

void ProjectModel::setMasterField(const MasterSettings& master) {
    master_ = master;
    notify(Field::Master);
}

void ProjectModel::setPlayhead(std::int64_t samples) {
    playhead_ = samples;
    notify(Field::Playhead);
}

void ProjectModel::setPlaying(bool on) {
    playing_ = on;
    notify(Field::Playing);
}

void ProjectModel::setError(std::optional<QString> token) {
    error_ = std::move(token);
    notify(Field::Error);
}

void ProjectModel::setStale(bool on) {
    stale_ = on;
    notify(Field::Stale);
}

void ProjectModel::setRendering(bool on) {
    rendering_ = on;
    notify(Field::Rendering);
}

void ProjectModel::setProgress(std::optional<double> p) {
    progress_ = p;
    notify(Field::Progress);
}

void ProjectModel::setOrigReady(bool on) {
    origReady_ = on;
    notify(Field::OrigReady);
}

void ProjectModel::setVariantField(Variant v) {
    variant_ = v;
    notify(Field::Variant);
}

} // namespace zuvo::app
