#pragma once
// The work of a render in WorkCosts' units (progress.h), for its percents,
// counted here alone: the tracks' loading (load_work.h), then what follows
// it over the mix, the outputs by what they write and make, and letting go
// of the tracks kept in files. Before the tracks are loaded the plan gives
// their lengths; once they are loaded, what is left is counted in the
// frames of the mix.

#include "core/contract.h"
#include "core/load_work.h"
#include "core/render_plan.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace zuvo {

// The files a render writes besides its mix.
struct OutputKinds {
    bool stems = false; // a stem file per track
    bool peaks = false; // the peak table of the mix and of each track
    bool waves = false; // a waveform file per track
};

// What writing the mix and `kinds` costs, with `placed` frames of each track
// in a mix of `mix` frames: each file by its bytes, each stem's figures by the
// frames they go over, and, when the tracks are `kept` in files, each stem
// made again from its track by the frames placed.
double outputs_work(const RenderRequest& request, const OutputKinds& kinds, bool kept,
                    const std::vector<std::uint64_t>& placed, std::uint64_t mix);

// A render's work as planned before any of it is done.
struct PlannedWork {
    LoadWork loading;
    // Placing every track, then the master bus or the measurement of the
    // mix, then the outputs and letting go of the tracks kept.
    double rest = 0.0;

    double units() const { return loading.units() + rest; }
};

// With `workers` tracks loaded at once, finished tracks `kept` in files or
// not, and the `outputs` written.
PlannedWork plan_work(const RenderPlan& plan, std::size_t workers, bool kept,
                      const std::optional<OutputKinds>& outputs);

// What is left once the tracks are loaded: `placed` frames of each track
// into a mix of `frames` frames, then the master bus or the measurement of
// the mix, then the `outputs`.
double rest_work(const RenderRequest& request, const std::vector<std::uint64_t>& placed, std::uint64_t frames,
                 const std::optional<OutputKinds>& outputs, bool kept);
// Letting go of finished tracks of `frames` frames each kept in files.
double release_work(const std::vector<std::uint64_t>& frames);

} // namespace zuvo
