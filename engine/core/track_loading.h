#pragma once
// The first part of the timeline render: every track read, converted to the
// project rate and run through its clean-up chain, several at once, with
// the outcome and the progress events of loading them one after another.

#include "core/audio.h"
#include "core/cancel.h"
#include "core/contract.h"
#include "core/error.h"
#include "core/progress.h"
#include "core/report.h"
#include "core/source.h"
#include "core/spill.h"
#include "core/timeline.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace zuvo {

// One track ready to be placed.
struct Loaded {
    Audio audio; // 48000 Hz after conversion (of the window), chain, trim and fades
    std::shared_ptr<const KeptAudio> kept; // the same, once finished, when kept outside memory
    std::shared_ptr<const KeptAudio> input; // after conversion, outside memory while it waits for its chain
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
    // The trim within the audio read, which begins at the window's first
    // frame.
    std::uint64_t trim_start = 0;
    std::optional<std::uint64_t> trim_len;

    std::uint64_t frames() const { return kept ? kept->frames() : audio.frames(); }
};

// Loads every track, each on a worker once one is free: reading, resampling
// and its chain, so that several tracks load at once. Reading starts in
// request order, a few tracks at a time; the progress events and the hand-
// over to the chains follow request order, as when one thread read every
// track before handing its chain over. The outcome is that of loading the
// tracks one after another: the first failure in that order is the one
// returned, naming its track, once every running job has stopped, and
// tracks after it are told to stop and give no more events. Two tracks with
// the same cache key run their chains one after the other, in request
// order, so the later one finds what the earlier one stored.
Result<std::vector<Loaded>> load_tracks(const RenderRequest& request, SelCache& sources, const CancelToken& cancel,
                                        const ProgressFn& progress, const RenderOptions& options);

} // namespace zuvo
