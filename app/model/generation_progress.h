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
// its time) times what the two cost by the engine's own measured weights
// (core/work_costs.h). Until the processed render's tracks are loaded, its
// loading counts as the least those weights give it (its tracks read as the
// original reads them), or as what it has done when that is more.

#include <optional>
#include <vector>

#include "model/bridge/engine.h"
#include "model/records/master_settings.h"
#include "model/records/track.h"

namespace zuvo::app {

// What a generation's renders cost, as far as its tracks, its master
// settings and its interval tell before the engine does.
struct GenerationWork {
    // The original's render against the processed render's work after its
    // loading; 0 without one.
    double original = 0.0;
    // The share of the processed render's work that its loading takes at
    // the least.
    double loading = 0.0;
};

// The tracks' lengths are their files' (TrackLengths); a track whose file
// cannot be read counts as none.
GenerationWork generationWork(const std::vector<Track>& tracks, const MasterSettings& master,
                              const std::optional<RenderInterval>& interval, bool original);

class GenerationProgress {
public:
    explicit GenerationProgress(GenerationWork work);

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

    GenerationWork work_;
    double done_ = 0.0;
    std::optional<double> loaded_;
    double shown_ = 0.0;
};

} // namespace zuvo::app
