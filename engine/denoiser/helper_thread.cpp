/*
 * Runs jobs one after another on a thread of its own: start() stores a job and sets busy_, loop()
 * runs it with the lock released, and wait() sleeps until busy_ clears. The mutex guards this
 * shared state, and each change of busy_ or quit_ is followed by a notify.
 */
#include "denoiser/helper_thread.h"

#include <utility>

namespace zuvo::nfilt {

HelperThread::HelperThread() : thread_([this] { loop(); }) {}

HelperThread::~HelperThread() {
    {
        std::lock_guard guard(lock_);
        quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void HelperThread::start(std::function<void()> job) {
    {
        std::lock_guard guard(lock_);
        job_ = std::move(job);
        busy_ = true;
    }
    changed_.notify_all();
}

void HelperThread::wait() {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return !busy_; });
    if (thrown_)
        std::rethrow_exception(std::exchange(thrown_, nullptr));
}

void HelperThread::loop() {
    std::unique_lock guard(lock_);
    for (;;) {
        changed_.wait(guard, [&] { return busy_ || quit_; });
        // Tests busy_ rather than quit_, so a job handed over just before destruction still runs.
        if (!busy_)
            return;
        std::function<void()> job = std::move(job_);
        guard.unlock();
        std::exception_ptr thrown;
        try {
            job();
        } catch (...) {
            thrown = std::current_exception();
        }
        guard.lock();
        thrown_ = thrown;
        busy_ = false;
        changed_.notify_all();
    }
}

} // namespace zuvo::nfilt
