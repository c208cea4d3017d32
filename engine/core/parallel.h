#pragma once
// Work split over the cores: parallel_for() runs jobs that do not depend on
// each other on a few threads kept for the process, the calling thread among
// them. Whatever the number of threads, each job computes what it computes
// alone: the outcome never depends on how the jobs were shared out.

#include <cstddef>
#include <functional>

namespace zuvo {

// Runs work(0) ... work(jobs - 1), in any order and at once, and returns
// when all have run; the first exception a job throws is thrown again here.
// A call made while another is running (from another thread, or from inside
// a job) runs its jobs one after another on its own thread.
void parallel_for(std::size_t jobs, const std::function<void(std::size_t job)>& work);

// The threads parallel_for() uses, the calling one included: one per usable
// core unless set; at least 1.
std::size_t parallel_threads();
void set_parallel_threads(std::size_t threads);

} // namespace zuvo
