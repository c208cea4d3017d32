/*
 * Runs parallel_for at several thread counts and checks that each job index runs exactly once,
 * that jobs spread over more than one thread, that nested and concurrent calls complete, and that
 * a job's exception reaches the caller. The thread count is shared by the tests, so each holds a
 * Threads guard for its scope. Counters are atomic because jobs may overlap, and they are read
 * only after parallel_for has returned.
 */
#include "core/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zuvo {
namespace {

// Restores the pool's thread count when a test ends.
struct Threads {
    // The old count is saved in the initialiser list, before the body overwrites it.
    explicit Threads(std::size_t n) : before(parallel_threads()) { set_parallel_threads(n); }
    ~Threads() { set_parallel_threads(before); }
    std::size_t before;
};

TEST(Parallel, EveryJobRunsOnceWhateverTheThreads) {
    for (std::size_t threads : {1, 2, 4, 9}) {
        Threads t(threads);
        for (std::size_t jobs : {0, 1, 3, 100}) {
            // Sized once, as atomics cannot be moved; for 0 jobs it is empty, so any call of the
            // lambda would index out of range.
            std::vector<std::atomic<int>> runs(jobs);
            parallel_for(jobs, [&](std::size_t job) { ++runs[job]; });
            for (std::size_t j = 0; j < jobs; ++j)
                EXPECT_EQ(runs[j].load(), 1) << threads << " threads, job " << j << " of " << jobs;
        }
    }
}

TEST(Parallel, JobsShareTheThreads) {
    Threads t(4);
    std::mutex lock;
    std::set<std::thread::id> seen;
    std::atomic<int> waiting{0};
    parallel_for(4, [&](std::size_t) {
        {
            std::lock_guard guard(lock);
            seen.insert(std::this_thread::get_id());
        }
        // Every job waits for the others a while: one thread alone would
        // run them one after another.
        ++waiting;
        // The wait is bounded at 2000 sleeps of 1 ms, so a pool that uses one thread fails the
        // check below instead of hanging.
        for (int i = 0; i < 2000 && waiting.load() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    EXPECT_GT(seen.size(), 1u);
}

TEST(Parallel, NestedAndConcurrentCallsRunEveryJob) {
    Threads t(4);
    std::atomic<int> inner{0};
    parallel_for(8, [&](std::size_t) { parallel_for(5, [&](std::size_t) { ++inner; }); });
    EXPECT_EQ(inner.load(), 40);

    std::atomic<int> total{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 3; ++c)
        callers.emplace_back([&] { parallel_for(50, [&](std::size_t) { ++total; }); });
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(total.load(), 150);
}

TEST(Parallel, AJobsExceptionComesBackAfterTheOthersRan) {
    Threads t(3);
    std::atomic<int> runs{0};
    EXPECT_THROW(parallel_for(20,
                              [&](std::size_t job) {
                                  // Counted before the throw, so job 7 is among the 20.
                                  ++runs;
                                  if (job == 7) throw std::runtime_error("job 7");
                              }),
                 std::runtime_error);
    EXPECT_EQ(runs.load(), 20);
    // The pool works on after it.
    std::atomic<int> after{0};
    parallel_for(10, [&](std::size_t) { ++after; });
    EXPECT_EQ(after.load(), 10);
}

} // namespace
} // namespace zuvo
