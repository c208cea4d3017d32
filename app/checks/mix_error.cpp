/*
 * Walks the frames common to all four signals and keeps the larger of the left and right
 * differences.
 */
#include "checks/mix_error.h"

#include <algorithm>
#include <cmath>

namespace zuvo::app::checks {

MixError mixError(const DecodedWav& mix, const std::vector<float>& left, const std::vector<float>& right) {
    const std::vector<float>& l = mix.data[0];
    const std::vector<float>& r = mix.data[1];
    const std::size_t n = std::min({l.size(), r.size(), left.size(), right.size()});
    MixError e;
    for (std::size_t i = 0; i < n; ++i) {
        const float d = std::max(std::fabs(l[i] - left[i]), std::fabs(r[i] - right[i]));
        // Strictly greater, so an equal difference later on does not move the frame.
        if (d > e.worst) e.worst = d, e.at = std::int64_t(i);
    }
    return e;
}

} // namespace zuvo::app::checks
