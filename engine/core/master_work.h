#pragma once
// The work of the master bus's steps by kind (work_costs.h), for
// the render's percents: the plan of a whole run, and what each step tells
// as it ends. The bus over n frames: its measurement before, the buses that
// balance and ducking make and measure, the sum of all stems, the loudness
// gain, one limiter pass (a later pass is work found along the way) or a
// plain gain, and its figures after.

#include "core/contract.h"
#include "core/loudness.h"
#include "core/progress.h"

#include <cstddef>
#include <vector>

namespace zuvo::master {

namespace steps {
Work measure(std::size_t n);
// The bus of the stems of `role`, made over the mix: none without such stems.
Work bus(const std::vector<Role>& roles, Role role, std::size_t n);
Work all_stems(const std::vector<Role>& roles, std::size_t n);
Work loudness(std::size_t n);
Work speech(std::size_t n);
Work scale(std::size_t n);
} // namespace steps

// The levels of `mix`, told as done a run of frames at a time: the bus's
// figures before it, or those of a mix without the bus. They mean nothing
// once `cancel` is set.
loudness::Levels measured_levels(const loudness::Channels& mix, const WorkFn& work,
                                 const CancelToken* cancel = nullptr);

// Every step a run of the bus over n frames takes, with one limiter pass.
Work planned_work(const MasterSpec& spec, const std::vector<Role>& roles, std::size_t n);

// Tells the limiter's frames as they are limited: one pass over n frames is
// planned, and each further pass is found when it begins.
class LimiterWork {
public:
    LimiterWork(const WorkFn& work, std::size_t n) : work_(work), n_(n) {}
    void limited(std::size_t frames);

private:
    const WorkFn& work_;
    std::size_t n_;
    std::size_t seen_ = 0, planned_ = n_;
};

} // namespace zuvo::master
