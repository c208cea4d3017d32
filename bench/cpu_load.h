// Loads on processors for the progress benchmark: a spinning thread on each
// of a few processors, from now or from a moment on.
#pragma once

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zuvo::bench {

inline bool pinTo(const std::vector<int>& cpus, pthread_t thread) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus) CPU_SET(cpu, &set);
    return pthread_setaffinity_np(thread, sizeof set, &set) == 0;
}

// A thread spinning on each of `cpus` from `after` seconds on (at once
// when 0) while it lives.
class CpuLoad {
public:
    explicit CpuLoad(const std::vector<int>& cpus, double after = 0) {
        for (int cpu : cpus) {
            threads_.emplace_back([this, after] {
                {
                    std::unique_lock lock(mutex_);
                    if (after > 0 &&
                        ended_.wait_for(lock, std::chrono::duration<double>(after), [this] { return stop_.load(); }))
                        return;
                }
                volatile double x = 1;
                while (!stop_.load(std::memory_order_relaxed)) x = x * 1.0000001 + 1e-9;
            });
            pinTo({cpu}, threads_.back().native_handle());
        }
    }
    ~CpuLoad() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        ended_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    CpuLoad(const CpuLoad&) = delete;
    CpuLoad& operator=(const CpuLoad&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// How each render of a loaded run is loaded on the processors it runs on:
// from half of the seconds the same render took quiet, so that every kind
// of work timed before it is slowed after. The quiet run notes its seconds
// by the case's name.
struct HalfwayLoad {
    std::vector<int> own; // none: a quiet run, which notes
    std::vector<std::pair<std::string, double>>* quiet = nullptr;

    double seconds(const std::string& name) const {
        if (quiet)
            for (const auto& [what, s] : *quiet)
                if (what == name) return s;
        return 0;
    }
    void note(const std::string& name, double s) const {
        if (quiet && own.empty()) quiet->emplace_back(name, s);
    }
};

} // namespace zuvo::bench
