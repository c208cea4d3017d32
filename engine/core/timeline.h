#pragma once
// The timeline render: loads, converts, cleans, trims, fades, pans and places
// every track of a request into a stereo mix over one interval, runs the
// master bus when asked and measures the result.

#include "core/audio.h"
#include "core/cancel.h"
#include "core/contract.h"
#include "core/error.h"
#include "core/progress.h"
#include "core/report.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zuvo {

// (track id, audio) pairs in request order.
using Stems = std::vector<std::pair<std::string, Audio>>;

struct RenderOutput {
    RenderReport report;
    Audio mix;    // stereo, 48000 Hz, the interval's length
    Stems stems;  // what each track contributes; silent for a muted track
    Stems muted;  // what each muted track would contribute
};

struct RenderOptions {
    std::size_t workers = 0; // clean-up chains run at once; 0: one per usable core
};

Result<RenderOutput> render(const RenderRequest& request, const CancelToken& cancel, const ProgressFn& progress,
                            const RenderOptions& options = {});

} // namespace zuvo
