#pragma once
// The progress bar of a render generation: the processed render, then the
// original's render when one follows, as one fraction that never steps
// back, so that the bar keeps moving until the generation ends.
//
// The original's render does what the processed one does once its tracks
// are loaded (placing them, measuring and writing the mix and its peaks),
// with a plain reading of its own and without the clean-up chains, the
// master bus or the waveform files. Its part of the bar is so the
// processed render's part after its loading (the engine's percents follow
// its time), at kOriginal of it, or at kOriginalMastered where the master
// bus takes most of that time. Until the processed render's tracks are
// loaded, its loading counts as kLoading of it, or as what it has done when
// that is more.

#include <optional>

namespace zuvo::app {

class GenerationProgress {
public:
    static constexpr double kOriginal = 1.0;
    static constexpr double kOriginalMastered = 0.35;
    static constexpr double kLoading = 0.5;

    // `original`: the original's render follows; `mastered`: the processed
    // render runs the master bus.
    GenerationProgress(bool original, bool mastered);

    // The bar once the processed render shows `fraction`.
    double processed(double fraction);
    // The processed render's tracks were loaded at `fraction`.
    void loaded(double fraction);
    // The bar once the original's render shows `fraction`.
    double original(double fraction);

private:
    // The original's part of the bar against the processed render's.
    double originalPart() const;
    double show(double value);

    double ratio_;
    double done_ = 0.0;
    std::optional<double> loaded_;
    double shown_ = 0.0;
};

} // namespace zuvo::app
