#include "core/parallel.h"

#include "core/workers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace zuvo {

namespace {

// The helper threads and the one run they may join. `busy_` is held by the
// caller for the whole of a run, so runs never overlap; a helper joins a run
// only while it has jobs left, and the run ends once its jobs are done and no
// helper is still inside it.
class Pool {
public:
    static Pool& instance() {
        static Pool pool;
        return pool;
    }

    std::size_t threads() const { return threads_.load(); }
    void set_threads(std::size_t threads) { threads_.store(threads > 0 ? threads : usable_cores()); }

    void run(std::size_t jobs, const std::function<void(std::size_t)>& work) {
        // Inside a job (the caller's own, or a helper's) or beside another
        // run, the jobs run here one after another.
        const std::size_t helpers = std::min(threads(), jobs) - 1;
        std::unique_lock busy(busy_, std::defer_lock);
        if (inside_ || helpers == 0 || !busy.try_lock()) {
            for (std::size_t i = 0; i < jobs; ++i) work(i);
            return;
        }
        start(helpers);
        {
            std::lock_guard guard(lock_);
            work_ = &work;
            jobs_ = jobs;
            next_.store(0);
            done_jobs_ = 0;
            error_ = nullptr;
        }
        changed_.notify_all();
        take();
        std::unique_lock guard(lock_);
        done_.wait(guard, [this] { return done_jobs_ == jobs_ && inside_count_ == 0; });
        work_ = nullptr;
        if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    }

    ~Pool() {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        changed_.notify_all();
        helpers_.clear(); // joins
    }

private:
    Pool() { set_threads(0); }

    void start(std::size_t helpers) {
        while (helpers_.size() < helpers) {
            try {
                helpers_.emplace_back([this] { serve(); });
            } catch (const std::system_error&) {
                break; // fewer helpers: the jobs still all run
            }
        }
    }

    // Runs jobs of the current run until none is left.
    void take() {
        inside_ = true;
        for (;;) {
            const std::size_t i = next_.fetch_add(1);
            if (i >= jobs_) break;
            try {
                (*work_)(i);
            } catch (...) {
                std::lock_guard guard(lock_);
                if (!error_) error_ = std::current_exception();
            }
            std::lock_guard guard(lock_);
            if (++done_jobs_ == jobs_) done_.notify_all();
        }
        inside_ = false;
    }

    void serve() {
        for (;;) {
            {
                std::unique_lock guard(lock_);
                changed_.wait(guard, [&] { return stopping_ || (work_ && next_.load() < jobs_); });
                if (stopping_) return;
                ++inside_count_;
            }
            take();
            std::lock_guard guard(lock_);
            if (--inside_count_ == 0) done_.notify_all();
        }
    }

    std::atomic<std::size_t> threads_{1};
    std::mutex busy_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::condition_variable done_;
    const std::function<void(std::size_t)>* work_ = nullptr; // the run's, while one is going on
    std::size_t jobs_ = 0;
    std::atomic<std::size_t> next_{0};
    std::size_t done_jobs_ = 0;
    std::size_t inside_count_ = 0; // helpers inside take()
    bool stopping_ = false;
    std::exception_ptr error_;
    std::vector<std::jthread> helpers_; // last: joined first
    static thread_local bool inside_;
};

thread_local bool Pool::inside_ = false;

} // namespace

void parallel_for(std::size_t jobs, const std::function<void(std::size_t job)>& work) {
    if (jobs == 0) return;
    Pool::instance().run(jobs, work);
}

std::size_t parallel_threads() { return Pool::instance().threads(); }

void set_parallel_threads(std::size_t threads) { Pool::instance().set_threads(threads); }

} // namespace zuvo
