#pragma once
// The first part of the timeline render: every track read, converted to the
// project rate and run through its clean-up chain, several at once, with
// the outcome and the progress events of loading them one after another,
// and its work told as it is done.

#include "core/cancel.h"
#include "core/error.h"
#include "core/load_order.h"
#include "core/load_work.h"
#include "core/progress.h"
#include "core/render_plan.h"
#include "core/track_reading.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace zuvo {

// How the tracks are loaded.
struct LoadOptions {
    std::size_t workers = 0; // tracks loaded at once; 0: one per usable core
    // A folder for the temporary files that hold finished tracks instead of
    // memory; none: memory.
    std::optional<std::filesystem::path> spill_dir;
    // Makes the model's plans for a channel count ahead of the chains that
    // clean; none: the carried model's.
    std::function<void(std::uint32_t channels)> prepare_model;
};

// Loads every track of the plan, each on a worker once one is free (a
// selection the plan refused is the outcome, before anything is read). A
// track without a chain is read with the others of its file whose parts
// overlap or meet its own (the plan's readings), by the first of them in
// request order; a track with a chain runs it over its whole source as it
// is read. The progress events and the hand-over to the chains follow
// request order, as when one thread read every track before handing its
// chain over. The outcome is that of loading the tracks one after another:
// the first failure in that order is the one returned, naming its track,
// once every running job has stopped, and tracks after it are told to stop
// and give no more events. Two tracks with the same cache key run their
// chains one after the other, in request order, so the later one finds what
// the earlier one stored. Each track takes the steps load_steps gives it, in
// LoadOrder's order, as its work plan plays them, and tells `meter` its
// work as it is done; `step` sees each track's steps (for tests).
Result<std::vector<Loaded>> load_tracks(const RenderPlan& plan, LoadMeter& meter, const CancelToken& cancel,
                                        const ProgressFn& progress, const LoadOptions& options,
                                        const LoadStepFn& step = {});

} // namespace zuvo
