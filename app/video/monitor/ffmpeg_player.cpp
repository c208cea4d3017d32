/*
 * Shows the pictures of one open file in time with a clock. Each open() starts a worker thread
 * that decodes a few frames ahead into the item's queue, while a timer on the player's thread
 * shows the newest frame that is due. The queue, the seek asked for and the stop flag are shared
 * under the item's mutex; the worker's results reach the player as posted calls, dropped once
 * their item is closed. An opened file stands at 0 until setRate() starts the timer.
 */
#include "video/monitor/ffmpeg_player.h"

#include <atomic>
#include <cmath>
#include <vector>

#include <QFileInfo>

#include "media/playback/clock.h"
#include "video/monitor/video_reader.h"

namespace zuvo::app {

namespace {
constexpr std::size_t kQueueAhead = 4;
constexpr int kPresentMs = 4;
constexpr double kDueSlack = 1e-6;
} // namespace

// Held by the player and its worker together. path, generation and sizeAtOpen are set before the
// thread starts and only read afterwards; the atomics are read without the lock; stop, the seek
// fields, queue and target need m.
struct FfmpegPlayer::Item {
    QString path;
    int generation = 0;
    std::int64_t sizeAtOpen = 0;
    std::atomic<double> duration{0};
    std::atomic<int> audioStreams{0};
    std::thread thread;

    std::mutex m;
    std::condition_variable cv;
    bool stop = false;
    std::optional<double> seekTarget; // asked for, not yet taken by the thread
    int seekId = 0;                   // the newest seek asked for
    std::deque<DecodedFrame> queue;
    QSize target;
    std::atomic<std::int64_t> decoded{0};
};

FfmpegPlayer::FfmpegPlayer(const Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kPresentMs);
    connect(&timer_, &QTimer::timeout, this, &FfmpegPlayer::present);
}

FfmpegPlayer::~FfmpegPlayer() { close(); }

void FfmpegPlayer::open(const QString& path, int generation) {
    close();
    auto item = std::make_shared<Item>();
    item->path = path;
    item->generation = generation;
    item->sizeAtOpen = QFileInfo(path).size();
    item->target = target_;
    item_ = item;
    anchor(0);
    // The thread may use `this` because close(), which the destructor also calls, joins it first.
    item->thread = std::thread([this, item] { worker(item); });
}

void FfmpegPlayer::close() {
    timer_.stop();
    rate_ = 0;
    seeks_.clear(); // completions of the old item are dropped with it
    frame_ = QImage();
    frameTime_ = kNoTime;
    if (!item_) return;
    {
        std::lock_guard lock(item_->m);
        // Set under the lock: otherwise the worker could test stop, miss the notify and then sleep
        // for good, and the join would never return.
        item_->stop = true;
    }
    item_->cv.notify_all();
    if (item_->thread.joinable()) item_->thread.join();
    item_.reset();
}

// Anchored at 10 s with rate 0.5, the time 4 s later is 12 s. With a duration of 0 nothing is
// clamped.
double FfmpegPlayer::currentTime() const {
    if (!item_) return kNoTime;
    const double elapsed = double(clock_.nowNs() - anchorNs_) / 1e9;
    double t = anchorMedia_ + elapsed * rate_;
    if (const double end = item_->duration; end > 0) t = std::min(t, end);
    return t;
}

void FfmpegPlayer::anchor(double media) {
    anchorMedia_ = media;
    anchorNs_ = clock_.nowNs();
}

void FfmpegPlayer::setRate(float rate) {
    if (!item_) {
        rate_ = 0;
        return;
    }
    // Anchored before the rate changes, so time already passed counts at the old rate: 3 s after
    // an anchor at 0, going from 1 to 2 stays at 3 instead of jumping to 6.
    anchor(currentTime());
    rate_ = rate;
    if (rate_ != 0) timer_.start();
    else timer_.stop();
}

// done runs at once without an item; otherwise it waits in seeks_ until the worker's answer is
// back on this thread, and close() drops it uncalled.
void FfmpegPlayer::seek(double seconds, std::function<void()> done) {
    if (!item_) {
        if (done) done();
        return;
    }
    const int id = ++lastSeek_;
    seeks_[id] = std::move(done);
    {
        std::lock_guard lock(item_->m);
        item_->seekTarget = std::max(seconds, 0.0);
        item_->seekId = id;
        item_->queue.clear();
    }
    item_->cv.notify_all();
}

VideoPlayer::AudioOff FfmpegPlayer::audioTracksDisabled() const {
    if (!item_) return {};
    return {item_->audioStreams, item_->audioStreams};
}

void FfmpegPlayer::setTargetSize(QSize size) {
    target_ = size;
    if (!item_) return;
    std::lock_guard lock(item_->m);
    item_->target = size;
}

std::int64_t FfmpegPlayer::framesDecoded() const { return item_ ? item_->decoded.load() : 0; }

void FfmpegPlayer::present() {
    if (!item_) return;
    if (item_->duration > 0 && rate_ != 0 && currentTime() >= item_->duration) setRate(0); // pauses at the end
    const double now = currentTime();
    std::optional<DecodedFrame> due;
    {
        std::lock_guard lock(item_->m);
        // While a seek is asked for, the old position's frames are not shown.
        if (item_->seekTarget || !seeks_.empty()) return;
        // Only the newest due frame is shown: with 1.00, 1.04 and 1.08 queued and the clock at
        // 1.05, 1.00 is skipped, 1.04 shown and 1.08 left.
        while (!item_->queue.empty() && item_->queue.front().pts <= now + kDueSlack) {
            due = std::move(item_->queue.front());
            item_->queue.pop_front();
        }
    }
    if (!due) return;
    item_->cv.notify_all();
    // Outside the lock, since onFrameShown may call back into seek() or setTargetSize(), which
    // take it.
    show(std::move(due->image), due->pts);
}

void FfmpegPlayer::show(QImage image, double pts) {
    frame_ = std::move(image);
    frameTime_ = pts;
    if (onFrameShown) onFrameShown(frame_, pts, clock_.nowNs());
    emit frameChanged();
}

// Runs fn on the player's thread. The weak pointer keeps a waiting call from prolonging the item's
// life, and the comparison drops calls of an item that open() has replaced.
void FfmpegPlayer::post(const std::shared_ptr<Item>& item, std::function<void()> fn) {
    QMetaObject::invokeMethod(
        this,
        [this, weak = std::weak_ptr<Item>(item), fn = std::move(fn)] {
            const auto alive = weak.lock();
            if (alive && alive == item_) fn();
        },
        Qt::QueuedConnection);
}

void FfmpegPlayer::worker(std::shared_ptr<Item> item) {
    VideoReader reader;
    const VideoFacts facts = reader.open(item->path);
    auto fail = [&](const QString& text) {
        const int g = item->generation;
        post(item, [this, g, text] { reportStatus(g, false, text); });
    };
    if (facts.outcome != VideoFacts::Outcome::Ok) {
        fail(facts.outcome == VideoFacts::Outcome::OpenFailed ? facts.error : QStringLiteral("?"));
        return;
    }
    item->duration = facts.duration;
    item->audioStreams = facts.audioStreams;
    auto bound = [&] {
        std::lock_guard lock(item->m);
        return item->target;
    };
    // The first frame: the item is ready once it is decoded.
    const VideoReader::Stepped first = reader.next();
    if (!first || *first != VideoReader::Step::Frame) {
        fail(!first ? first.error() : QStringLiteral("no frame"));
        return;
    }
    ++item->decoded;
    {
        QImage image = reader.image(bound());
        const double pts = reader.pts();
        const int g = item->generation;
        post(item, [this, g, image, pts] {
            show(image, pts);
            reportStatus(g, true, {});
        });
    }
    // Keeps the worker asleep after the last frame instead of asking the reader again; a seek
    // clears it.
    bool ended = false;
    for (;;) {
        std::unique_lock lock(item->m);
        item->cv.wait(lock,
                      [&] { return item->stop || item->seekTarget || (!ended && item->queue.size() < kQueueAhead); });
        if (item->stop) return;
        if (item->seekTarget) {
            const double target = *item->seekTarget;
            const int id = item->seekId;
            item->seekTarget.reset();
            const QSize size = item->target;
            // Decoding runs without the lock, so present() and seek() need not wait for it.
            lock.unlock();
            // A newer seek interrupts this one, which then completes without a picture.
            const VideoReader::Stepped step = reader.seekCovering(target, [&] {
                std::lock_guard l(item->m);
                return item->stop || item->seekId != id;
            });
            ended = false;
            std::optional<DecodedFrame> covering;
            if (!step) {
                fail(step.error());
                return;
            }
            if (*step == VideoReader::Step::Frame) {
                ++item->decoded;
                covering = DecodedFrame{reader.pts(), reader.image(size)};
            }
            post(item, [this, id, target, covering] {
                // Seeks asked for before this one and never taken up were
                // superseded: they complete now, as interrupted.
                std::vector<std::function<void()>> done;
                // Relies on seeks_ being ordered by id: if seeks 1 to 3 are asked for and only 3
                // is taken up, all three finish here.
                for (auto it = seeks_.begin(); it != seeks_.end() && it->first <= id;) {
                    done.push_back(std::move(it->second));
                    it = seeks_.erase(it);
                }
                if (id == lastSeek_) {
                    anchor(target);
                    if (covering) show(covering->image, covering->pts);
                }
                // Called after their entries are erased, so a done that starts another seek
                // doesn't disturb the loop over seeks_.
                for (auto& fn : done)
                    if (fn) fn();
            });
            continue;
        }
        const QSize size = item->target;
        lock.unlock();
        const VideoReader::Stepped step = reader.next();
        if (!step) {
            fail(step.error());
            return;
        }
        if (*step == VideoReader::Step::End) {
            // A file removed or cut short under the player ends early.
            const QFileInfo info(item->path);
            if (!info.exists() || info.size() < item->sizeAtOpen) {
                fail(QStringLiteral("file removed or cut short"));
                return;
            }
            ended = true;
            continue;
        }
        ++item->decoded;
        DecodedFrame frame{reader.pts(), reader.image(size)};
        lock.lock();
        // A seek asked for during the decoding has cleared the queue; this frame belongs to the
        // old position and is dropped.
        if (!item->seekTarget) item->queue.push_back(std::move(frame));
    }
}

} // namespace zuvo::app
