#pragma once
// The first part of the timeline render: every track read, converted to the
// project rate and run through its clean-up chain, several at once, with
// the outcome and the progress events of loading them one after another.

#include "core/audio.h"
#include "core/cancel.h"
#include "core/contract.h"
#include "core/error.h"
#include "core/load_order.h"
#include "core/progress.h"
#include "core/report.h"
#include "core/spill.h"
#include "core/timeline.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace zuvo {

// One track ready to be placed.
struct Loaded {
    Audio audio; // 48000 Hz after conversion, chain, trim and fades
    std::shared_ptr<const KeptAudio> kept; // the same when kept outside memory, or by a render's only track
    std::optional<ChainReport> chain;
    std::uint32_t source_rate = 0;
    std::uint16_t source_channels = 0;
    std::uint64_t source_frames = 0;
    std::uint64_t delay_compensated = 0;
    std::int64_t length_adjust = 0;
    double residual = 0.0;
    bool within_target = true;
    std::uint64_t fade_in = 0;
    std::uint64_t fade_out = 0;

    std::uint64_t frames() const { return kept ? kept->frames() : audio.frames(); }
};

// Loads every track, each on a worker once one is free. A track without a
// chain is read with the others of its file whose parts overlap or meet its
// own (track_reading.h), by the first of them in request order; a track with
// a chain runs it over its whole source as it is read. The progress events
// and the hand-over to the chains follow request order, as when one thread
// read every track before handing its chain over. The outcome is that of
// loading the tracks one after another: the first failure in that order is
// the one returned, naming its track, once every running job has stopped,
// and tracks after it are told to stop and give no more events. Two tracks
// with the same cache key run their chains one after the other, in request
// order, so the later one finds what the earlier one stored. The order is
// LoadOrder's; `step` sees each track's steps (for tests).
Result<std::vector<Loaded>> load_tracks(const RenderRequest& request, const CancelToken& cancel,
                                        const ProgressFn& progress, const RenderOptions& options,
                                        const LoadStepFn& step = {});

} // namespace zuvo
