#include "model/generation_progress.h"

#include <algorithm>

namespace zuvo::app {

GenerationProgress::GenerationProgress(bool original, bool mastered)
    : ratio_(!original  ? 0.0
             : mastered ? kOriginalMastered
                        : kOriginal) {}

double GenerationProgress::processed(double fraction) {
    done_ = std::max(done_, std::clamp(fraction, 0.0, 1.0));
    return show(done_ / (1.0 + originalPart()));
}

void GenerationProgress::loaded(double fraction) {
    if (!loaded_) loaded_ = std::clamp(fraction, 0.0, 1.0);
}

double GenerationProgress::original(double fraction) {
    const double part = originalPart();
    return show((1.0 + part * std::clamp(fraction, 0.0, 1.0)) / (1.0 + part));
}

double GenerationProgress::originalPart() const { return ratio_ * (1.0 - loaded_.value_or(std::max(done_, kLoading))); }

double GenerationProgress::show(double value) {
    shown_ = std::max(shown_, std::min(value, 1.0));
    return shown_;
}

} // namespace zuvo::app
