/*
 * Holds the state of one reference video and drives the player that shows it. load() and restore()
 * pass the path to prepare(), which probes it through the backend, opens it in the player, fetches
 * a still and asks for a resync; the player's own answer arrives later in onStatus(). generation_
 * ties these steps together: prepare() and clear() raise it, and a step that resumes with an older
 * number leaves without touching the state. The free functions turn modes into text and back and
 * recognise video paths by name.
 */
#include "video/monitor/video_monitor.h"

#include <algorithm>

#include <QFileInfo>
#include <QMimeDatabase>

#include "media/playback/clock.h"
#include "shell/core/log.h"
#include "shell/core/settings.h"
#include "video/monitor/video_backend.h"

namespace zuvo::app {

namespace {
const QString kCategory = QStringLiteral("video");
const QString kModeKey = QStringLiteral("videoMode");

QString fileName(const QString& path) { return QFileInfo(path).fileName(); }
} // namespace

// These words go into the settings and are what videoModeFromText() compares with. The constructor
// tests for "hidden" with its own literal, so that word must change in both places.
QString text(VideoMode mode) {
    switch (mode) {
    case VideoMode::Docked:
        return QStringLiteral("docked");
    case VideoMode::Hidden:
        return QStringLiteral("hidden");
    case VideoMode::Detached:
        return QStringLiteral("detached");
    }
    return {};
}

std::optional<VideoMode> videoModeFromText(const QString& value) {
    for (VideoMode m : {VideoMode::Docked, VideoMode::Hidden, VideoMode::Detached})
        if (value == text(m)) return m;
    return std::nullopt;
}

// isVideoPath() lowers the extension before it looks here, so an entry with a capital would never
// match.
const QStringList& videoExtensions() {
    static const QStringList list{"mp4", "mov",  "m4v", "mkv",  "avi", "mxf", "webm",
                                  "mpg", "mpeg", "mts", "m2ts", "wmv", "3gp"};
    return list;
}

bool isVideoPath(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf('.');
    // The index is -1 without a dot and 0 for a name such as ".mp4", which is all extension; both
    // are refused.
    if (dot <= 0) return false;
    if (videoExtensions().contains(name.mid(dot + 1).toLower())) return true;
    // Matches by name alone, so the file is not read and need not exist.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault()) return false;
    if (type.name().startsWith("video/")) return true;
    // A type may be named outside video/ and still inherit from a video type.
    const QStringList ancestors = type.allAncestors();
    return std::any_of(ancestors.begin(), ancestors.end(), [](const QString& a) { return a.startsWith("video/"); });
}

VideoMonitor::VideoMonitor(VideoBackend& backend, const Clock& clock, Settings& settings, QObject* parent)
    : QObject(parent), backend_(backend), player_(backend.player()), clock_(clock), settings_(settings) {
    player_.setStatusHandler(
        [this](int generation, bool ready, const QString& error) { onStatus(generation, ready, error); });
    // A monitor that was detached at quit starts docked.
    mode_ = settings_.text(kModeKey, {}) == QLatin1String("hidden") ? VideoMode::Hidden : VideoMode::Docked;
}

VideoMonitor::~VideoMonitor() {
    // The player belongs to the backend and outlives the monitor, while the handler holds a bare
    // `this`, so it must come off before close() and before the members go. Suspended coroutines
    // are stopped separately, by alive_ expiring.
    player_.setStatusHandler({});
    player_.close();
}

void VideoMonitor::setMode(VideoMode mode) {
    mode_ = mode;
    settings_.setText(kModeKey, text(mode));
    emit changed(Field::Mode);
    if (mode == VideoMode::Hidden) player_.setRate(0);
    else callResync();
}

void VideoMonitor::load(const QUrl& url, std::int64_t offset) {
    const QString path = url.toLocalFile();
    setRef(VideoRef{path, offset});
    setState(VideoState::loading());
    setStill(std::nullopt);
    setOutside(VideoOutside::Inside);
    Log::write(kCategory, "import " + fileName(path));
    // Not awaited: prepare() runs up to its first suspension and then returns here. onChange
    // therefore saves the reference at once, whatever the probe finds later; for a file that does
    // not exist the state is already Missing by then.
    prepare(path);
    if (onChange) onChange();
}

void VideoMonitor::restore(const std::optional<VideoRef>& ref) {
    if (!ref) {
        clear(false);
        return;
    }
    // The same reference is left alone only when it is Ready. In another state, Missing for
    // instance, it is opened again, so a file that has come back is picked up.
    if (ref_ == ref && state_.is(VideoState::Kind::Ready)) return;
    setRef(ref);
    setState(VideoState::loading());
    setStill(std::nullopt);
    setOutside(VideoOutside::Inside);
    prepare(ref->path);
}

void VideoMonitor::clear(bool persist) {
    // Makes a prepare() or loadStill() still waiting on the backend see a different number and
    // stop, so it cannot fill in the cleared monitor.
    ++generation_;
    player_.close();
    setRef(std::nullopt);
    setState(VideoState::none());
    setStill(std::nullopt);
    setOutside(VideoOutside::Inside);
    hasAudioTrack_ = false;
    emit changed(Field::HasAudioTrack);
    wantPlay_ = false;
    if (persist && onChange) onChange();
    Log::write(kCategory, QStringLiteral("eliminat din proiect"));
}

QCoro::Task<> VideoMonitor::prepare(QString path) {
    // This load's number. If load A takes 1 and load B takes 2 while A is being probed, A resumes,
    // finds 2 and returns before it writes anything.
    const int my = ++generation_;
    player_.close();
    setStill(std::nullopt);
    wantPlay_ = false;
    seeking_ = false;
    pendingSeek_.reset();
    const QString name = fileName(path);
    if (!QFileInfo::exists(path)) {
        setState(VideoState::missing());
        Log::write(kCategory, "lipsă: " + name);
        co_return;
    }
    setState(VideoState::loading());
    // A local copy that lives in the coroutine frame. After a co_await the monitor may be gone, so
    // this is tested first and generation_, a member, only after it.
    std::weak_ptr<bool> alive = alive_;
    const VideoFacts facts = co_await backend_.probe(path);
    if (alive.expired() || my != generation_) co_return;
    switch (facts.outcome) {
    case VideoFacts::Outcome::OpenFailed:
        setState(VideoState::unsupported(K::videoNotPlayable));
        Log::write(kCategory, "nu s-a putut deschide " + name + ": " + facts.error);
        co_return;
    case VideoFacts::Outcome::NotPlayable:
        setState(VideoState::unsupported(K::videoNotPlayable));
        Log::write(kCategory, "nesuportat (nu poate fi redat): " + name);
        co_return;
    case VideoFacts::Outcome::NoTrack:
        setState(VideoState::unsupported(K::videoNoTrack));
        Log::write(kCategory, "fără pistă video: " + name);
        co_return;
    case VideoFacts::Outcome::Ok:
        break;
    }
    // At least 1×1, so that a file reporting a zero size does not leave a zero width or height to
    // divide by.
    displaySize_ = QSizeF(std::max(facts.displaySize.width(), 1), std::max(facts.displaySize.height(), 1));
    fps_ = facts.fps;
    duration_ = facts.duration;
    hasAudioTrack_ = facts.audioStreams > 0;
    audioStreams_ = facts.audioStreams;
    // Emitted after all the values are stored, so a slot handling one field already reads the
    // others from the same file.
    for (Field f : {Field::DisplaySize, Field::Fps, Field::Duration, Field::HasAudioTrack}) emit changed(f);
    // The number travels with the item and comes back in onStatus(). Ready below means the probe
    // succeeded; the player may still report a failure, which turns the state into unsupported.
    player_.open(path, my);
    setState(VideoState::ready());
    co_await loadStill(0);
    if (alive.expired() || my != generation_) co_return;
    callResync();
}

QCoro::Task<> VideoMonitor::loadStill(double seconds) {
    if (!ref_ || !player_.hasItem()) co_return;
    // Reads the generation without raising it: fetching a still does not cancel the load it
    // belongs to.
    const int my = generation_;
    std::weak_ptr<bool> alive = alive_;
    const std::optional<QImage> image = co_await backend_.still(ref_->path, std::max(seconds, 0.0));
    // A still of a load that was superseded is dropped; a failure is not reported.
    if (alive.expired() || my != generation_ || !image) co_return;
    setStill(*image);
}

void VideoMonitor::onStatus(int generation, bool ready, const QString& error) {
    // A status from an item opened before the latest prepare() or clear() says nothing about the
    // present one.
    if (generation != generation_) return;
    if (!ready) {
        setState(VideoState::unsupported(K::videoFailed));
        Log::write(kCategory, "eșec element: " + (error.isEmpty() ? QStringLiteral("?") : error));
        return;
    }
    const VideoPlayer::AudioOff audio = player_.audioTracksDisabled();
    Log::write(kCategory, QStringLiteral("gata: %1×%2 %3 fps %4 s; sunet: isMuted=%5 volum=%6 piste audio "
                                         "dezactivate=%7/%8")
                              .arg(qint64(displaySize_.width()))
                              .arg(qint64(displaySize_.height()))
                              .arg(fps_, 0, 'f', 3)
                              .arg(duration_, 0, 'f', 2)
                              .arg(player_.muted() ? "true" : "false")
                              .arg(QString::number(player_.volume(), 'f', 1))
                              .arg(audio.off)
                              .arg(audioStreams_));
    // The first frame may arrive before or after prepare() has its still. Both ends ask for a
    // resync, so the order does not matter.
    callResync();
}

// This setter and the three below store first and emit afterwards, without comparing, so slots can
// be told of a value that has not changed.
void VideoMonitor::setRef(std::optional<VideoRef> ref) {
    ref_ = std::move(ref);
    emit changed(Field::Ref);
}

void VideoMonitor::setState(VideoState state) {
    state_ = state;
    emit changed(Field::State);
}

void VideoMonitor::setStill(std::optional<QImage> still) {
    still_ = std::move(still);
    emit changed(Field::Still);
}

void VideoMonitor::setOutside(VideoOutside outside) {
    outside_ = outside;
    emit changed(Field::Outside);
}

} // namespace zuvo::app
