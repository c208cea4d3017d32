#pragma once
// The work of a render's parts in WorkCosts' units (progress.h), for its
// percents. Before the tracks are loaded the plan gives their lengths, and
// the chains are taken to run (the cache is not looked at yet); once they
// are loaded, what is left is counted in the frames of the mix.

#include "core/contract.h"
#include "core/render_plan.h"

#include <cstdint>
#include <vector>

namespace zuvo {

// The tracks' loading: each reading of a file, and each track whose
// clean-up chain runs over its whole source, once for the tracks that
// share a chain through the cache (the others read their part of it).
double loading_estimate(const RenderPlan& plan);
// Placing every track, then the master bus or the measurement of the mix,
// then the outputs at `outputs` units a frame, over the interval the tracks'
// lengths give.
double rest_estimate(const RenderPlan& plan, double outputs);
// The same once the tracks are loaded: `placed` frames of each track into a
// mix of `frames` frames.
double rest_work(const RenderRequest& request, const std::vector<std::uint64_t>& placed, std::uint64_t frames,
                 double outputs);
// Letting go of finished tracks of `frames` frames each kept in files.
double release_work(const std::vector<std::uint64_t>& frames);

} // namespace zuvo
