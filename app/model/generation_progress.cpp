/*
 * Folds two renders' fractions into one bar, clamped to 0…1, every returned value passing through
 * show() so that it cannot fall.
 */
#include "model/generation_progress.h"

#include <algorithm>

namespace zuvo::app {

GenerationProgress::GenerationProgress(bool original) : part_(original ? 0.5 : 1.0) {}

void GenerationProgress::planned(const PlannedWork& work) {
    if (part_ >= 1.0 || !work.original) return;
    const double both = work.seconds + *work.original;
    if (both > 0) part_ = work.seconds / both;
}

double GenerationProgress::processed(double fraction) {
    done_ = std::max(done_, std::clamp(fraction, 0.0, 1.0));
    return show(done_ * part_);
}

double GenerationProgress::original(double fraction) {
    // Latched on the first call only: begun at 0.6, half of the original's render shows 0.6 + 0.4
    // × 0.5 = 0.8.
    if (!begun_) begun_ = shown_;
    return show(*begun_ + (1.0 - *begun_) * std::clamp(fraction, 0.0, 1.0));
}

double GenerationProgress::show(double value) {
    shown_ = std::max(shown_, std::min(value, 1.0));
    return shown_;
}

} // namespace zuvo::app
