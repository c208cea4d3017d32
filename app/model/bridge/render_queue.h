#pragma once
// Engine work in generations, one runner at a time: each submit starts a new
// generation, whose work runs after the runner before it has ended and only
// while it is still the newest. The current job can be cancelled; numbered
// output folders of older generations are swept. Renders, the audition, the
// stems export and returns share it.

#include <functional>
#include <memory>

#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

namespace zuvo::app {

class EngineJob;

// One queued runner; finished() once it has ended.
class RenderRunner final : public QObject {
    Q_OBJECT
public:
    bool done() const { return done_; }
    void finish() {
        done_ = true;
        emit finished();
    }
signals:
    void finished();

private:
    bool done_ = false;
};

class RenderQueue final : public QObject {
    Q_OBJECT
public:
    // The work of one generation, given its number.
    using Work = std::function<QCoro::Task<>(int generation)>;

    using QObject::QObject;

    int generation() const { return gen_; }
    bool isCurrent(int g) const { return gen_ == g; }
    // Starts a new generation and returns its number; older ones are stale.
    int next();
    // Queues `work` for generation `g` behind the last runner and resumes
    // when its runner has ended; the work is skipped when `g` is no longer
    // current by then.
    QCoro::Task<> run(int g, Work work);
    // Resumes when the last queued runner has ended.
    QCoro::Task<> settled();

    // The engine job of the current generation.
    const std::shared_ptr<EngineJob>& job() const { return job_; }
    std::shared_ptr<EngineJob> newJob();
    void resetJob() { job_.reset(); }
    // Cancels the current job, if any.
    void cancelJob();

    // Removes the numbered folders in `folder` older than generation g - 1.
    // One where something is mounted keeps that place with what is in it,
    // and the log says so once.
    void sweep(const QString& folder, int g);

signals:
    void generationStarted(int generation);

private:
    QCoro::Task<> step(std::shared_ptr<RenderRunner> previous, std::shared_ptr<RenderRunner> self, int g, Work work);

    int gen_ = 0;
    QSet<QString> toldMounted_; // the generations kept for a mount, told
    std::shared_ptr<EngineJob> job_;
    std::shared_ptr<RenderRunner> runner_;
};

} // namespace zuvo::app
