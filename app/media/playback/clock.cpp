/*
 * Reads the standard library's monotonic clock as nanoseconds, so changes of wall time do not
 * matter.
 */
#include "media/playback/clock.h"

#include <chrono>

namespace zuvo::app {

std::int64_t SteadyClock::nowNs() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace zuvo::app
