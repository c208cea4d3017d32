// The cost of each piece of a render's work, measured in the engine's own
// renders, from which the weights of its percents (WorkCosts,
// engine/core/work_costs.h) are taken, and the times of the kernels that
// scale them (work_calibration.h).
#pragma once

#include <filesystem>
#include <string>

namespace zuvo::bench {

// Times each piece in renders of ten-minute stereo sources (made in
// `sources` unless there) that `engine` runs in `folder`: between the lines
// it tells as a piece's work begins and as the next one's does, the loading
// on one worker and the rest on the render's threads, a piece alone or
// beside others whose cost is known, the middle one of a few runs (the
// denoiser's readiness in this process). Prints its
// wall nanoseconds a sample, a frame or a byte beside the weight the engine
// gives it. Run it as the renders run: `taskset -c 0,1` for two cores.
// Returns 0, or 1 when a render failed.
int print_work_costs(const std::filesystem::path& folder, const std::filesystem::path& sources,
                     const std::string& engine);

} // namespace zuvo::bench
