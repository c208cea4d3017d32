/*
 * Runs queued work one piece at a time as a chain of runners. run() puts a fresh runner in runner_
 * and starts step(), which waits for the runner before it, does the work if its generation is
 * still current, then finishes its own runner; settled() follows runner_ to the end of that chain.
 * The number given to run() comes from next(), and a later next() makes waiting work stale.
 */
#include "model/bridge/render_queue.h"

#include <QDir>
#include <QPointer>

#include <cerrno>

#include <qcoro/qcorosignal.h>

#include "model/bridge/engine_job.h"
#include "shell/core/file_ops.h"
#include "shell/core/log.h"

namespace zuvo::app {

int RenderQueue::next() {
    ++gen_;
    emit generationStarted(gen_);
    return gen_;
}

QCoro::Task<> RenderQueue::run(int g, Work work) {
    auto previous = std::move(runner_);
    auto self = std::make_shared<RenderRunner>();
    runner_ = self;
    // The step starts at once and may be over on return, so done() is checked before waiting for a
    // signal already sent.
    step(previous, self, g, std::move(work));
    if (!self->done()) co_await qCoro(self.get(), &RenderRunner::finished);
}

QCoro::Task<> RenderQueue::step(std::shared_ptr<RenderRunner> previous, std::shared_ptr<RenderRunner> self, int g,
                                Work work) {
    // A queue that went away while this waited is left alone.
    QPointer<RenderQueue> alive(this);
    if (previous && !previous->done()) co_await qCoro(previous.get(), &RenderRunner::finished);
    if (alive && gen_ == g) co_await work(g);
    // Reached for skipped work too; otherwise the next runner would wait forever.
    self->finish();
}

QCoro::Task<> RenderQueue::settled() {
    // Another run() may have replaced runner_ during the wait, hence the loop.
    while (runner_ && !runner_->done()) {
        auto last = runner_;
        co_await qCoro(last.get(), &RenderRunner::finished);
    }
}

std::shared_ptr<EngineJob> RenderQueue::newJob() {
    job_ = std::make_shared<EngineJob>();
    return job_;
}

void RenderQueue::cancelJob() {
    if (job_) job_->cancel();
}

void RenderQueue::sweep(const QString& folder, int g) {
    QDir out(folder);
    for (const QString& name : out.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isNumber = false;
        const long long n = name.toLongLong(&isNumber, 10);
        // For g = 5 this removes 1 to 3 and keeps 4.
        if (!isNumber || n >= g - 1) continue;
        const QString generation = out.filePath(name);
        const FileStatus removed = FileOps::system().removeAll(generation);
        if (removed.ok() || removed.error().errorNumber != EBUSY || toldMounted_.contains(generation)) continue;
        toldMounted_.insert(generation);
        Log::write(QStringLiteral("render"),
                   QStringLiteral("AVERTISMENT: generația veche %1 rămâne neatinsă acolo unde este montat altceva "
                                  "(alt disc sau un dosar montat acolo): %2")
                       .arg(Log::shortName(generation), Log::shortName(removed.error().message)));
    }
}

} // namespace zuvo::app
