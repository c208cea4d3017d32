// The difference between a rendered stereo mix and the left and right
// channels a check expects.
#pragma once

#include <cstdint>
#include <vector>

#include "checks/wav_reader.h"

namespace zuvo::app::checks {

struct MixError {
    float worst = 0;     // the largest difference on either channel
    std::int64_t at = 0; // the first frame where it occurs
};

// Over the frames that the mix's first two channels and both expected
// channels all hold; `mix` must have at least two channels.
MixError mixError(const DecodedWav& mix, const std::vector<float>& left, const std::vector<float>& right);

} // namespace zuvo::app::checks
