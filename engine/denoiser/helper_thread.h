#pragma once
// A thread of its own that runs one job at a time for its owner: the owner
// hands a job over, goes on with other work and later waits for it.

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace zuvo::nfilt {

class HelperThread {
public:
    HelperThread();
    // Waits for the job in hand, if any.
    ~HelperThread();
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;

    // Hands over a job; the one before must have been waited for.
    void start(std::function<void()> job);
    // Waits until the job handed over has ended; rethrows what it threw.
    void wait();

private:
    void loop();

    std::mutex lock_;
    std::condition_variable changed_;
    std::function<void()> job_;
    bool busy_ = false, quit_ = false;
    std::exception_ptr thrown_;
    std::thread thread_; // last: it starts once everything above exists
};

} // namespace zuvo::nfilt
