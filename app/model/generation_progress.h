#pragma once
// The progress bar of a render generation: the processed render, then the
// original's render when one follows, as one fraction that never steps
// back, so that the bar keeps moving until the generation ends.
//
// The engine plans both: the processed render tells in its first events
// the seconds it and the original's render are planned to take where they
// run, and each render's part of the bar is its share of them. Until that
// is told, or from an engine that does not tell it, they count alike.

#include <optional>

#include "model/bridge/engine.h"

namespace zuvo::app {

class GenerationProgress {
public:
    // `original`: the original's render follows the processed one.
    explicit GenerationProgress(bool original);

    // The processed render's plan of both.
    void planned(const PlannedWork& work);
    // The bar once the processed render shows `fraction`.
    double processed(double fraction);
    // The bar once the original's render shows `fraction`: what the
    // processed render left of the bar, filled.
    double original(double fraction);

private:
    double show(double value);

    // The processed render's part of the bar.
    double part_;
    double done_ = 0.0;
    // The bar as the original's render began.
    std::optional<double> begun_;
    double shown_ = 0.0;
};

} // namespace zuvo::app
