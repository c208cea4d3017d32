/*
 * Hands jobs to worker threads through a queue guarded by one lock. run() waits until busy_ is
 * below count_, calls `ready`, then queues the job for serve(), which lowers busy_ once the job is
 * done. One condition variable tells of jobs queued, workers freed and stops, so each change wakes
 * all waiters and each checks its own condition again.
 */
#include "core/workers.h"

#include <sched.h>

#include <algorithm>
#include <system_error>

namespace zuvo {

std::size_t usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
}

Workers::Workers(std::size_t count) : count_(std::max<std::size_t>(count, 1)) {}

Workers::~Workers() {
    wait_all();
    for (auto& thread : threads_)
        thread.request_stop();
    changed_.notify_all();
    threads_.clear(); // joins
}

void Workers::run(const std::function<void()>& ready, std::function<void()> job) {
    if (count_ == 1) {
        ready();
        job();
        return;
    }
    std::unique_lock guard(lock_);
    changed_.wait(guard, [this] { return busy_ < count_; });
    guard.unlock();
    ready();
    guard.lock();
    // Each thread already has a job, counting those still queued, so one more is started. busy_
    // rises only after that, so a failed start leaves it as it was.
    if (threads_.size() == busy_) {
        try {
            threads_.emplace_back([this](std::stop_token stop) { serve(stop); });
        } catch (const std::system_error&) {
            guard.unlock(); // no thread to spare: the job runs here
            job();
            return;
        }
    }
    ++busy_;
    queue_.push_back(std::move(job));
    changed_.notify_all();
}

void Workers::serve(std::stop_token stop) {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock guard(lock_);
            if (!changed_.wait(guard, stop, [this] { return !queue_.empty(); }))
                return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        // Run without the lock, so that other workers and run() can go on meanwhile.
        job();
        std::lock_guard guard(lock_);
        --busy_;
        changed_.notify_all();
    }
}

void Workers::wait_all() {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [this] { return busy_ == 0; });
}

} // namespace zuvo
