#pragma once
// A few worker threads for jobs handed over one at a time: the caller waits
// for a free worker before each job, so no more jobs are in flight than
// there are workers. With one worker (or when no thread can start) a job
// runs on the calling thread.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zuvo {

// The cores this process may run on (sched_getaffinity), at least 1.
std::size_t usable_cores();

class Workers {
public:
    explicit Workers(std::size_t count);
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    ~Workers(); // waits for every job, then ends the threads

    std::size_t count() const { return count_; }

    // Blocks until a worker is free; then `ready` runs on the calling thread
    // and `job` on the worker.
    void run(const std::function<void()>& ready, std::function<void()> job);

    // Blocks until every job handed over has finished.
    void wait_all();

private:
    void serve(std::stop_token stop);

    std::size_t count_;
    std::mutex lock_;
    std::condition_variable_any changed_;
    std::size_t busy_ = 0; // jobs queued or running
    std::deque<std::function<void()>> queue_;
    std::vector<std::jthread> threads_; // started as jobs need them; last member: stopped first
};

} // namespace zuvo
