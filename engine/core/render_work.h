#pragma once
// The work of a render by kind (work_costs.h), for its percents,
// counted here alone: the sources' fingerprints for the cache's keys, the
// tracks' loading (load_work.h), then what follows it over the mix, the
// outputs by what they write and make, and letting go of the tracks kept
// in files. Before the fingerprints are made the loading is foreseen; before
// the tracks are loaded the plan gives their lengths; once they are loaded,
// what is left is counted in the frames of the mix.

#include "core/contract.h"
#include "core/load_work.h"
#include "core/render_plan.h"
#include "core/work_pace.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace zuvo {

// The files a render writes besides its mix.
struct OutputKinds {
    bool stems = false;  // a stem file per track
    bool peaks = false;  // the peak table of the mix and of each track
    bool waves = false;  // a waveform file per track
    bool report = false; // the report's file
};

// The work of writing the mix and `kinds`, with `placed` frames of each
// track in a mix of `mix` frames: each file made, and by its frames, each
// stem's figures by the frames they go over, and, when the tracks are
// `kept` in files, each stem made again from its track by the frames placed.
Work outputs_work(const RenderRequest& request, const OutputKinds& kinds, bool kept,
                  const std::vector<std::uint64_t>& placed, std::uint64_t mix);

// The fingerprints of the plan's sources that the loading asks for, made
// before it, side by side on `threads` threads: each file by its bytes.
class FingerprintWork {
public:
    FingerprintWork(const RenderPlan& plan, std::size_t threads, const WorkCosts& costs);

    bool empty() const { return files_.empty(); }
    double units() const { return curve_->units(); }

    // Makes them, telling `told` their work as it is done.
    void make(const RenderPlan& plan, const WorkFn& told) const;

private:
    std::vector<double> files_; // each file's units
    double hash_ = 0.0;         // a byte's
    std::shared_ptr<const WorkCurve> curve_;
};

// A render's work as planned before any of it is done.
struct PlannedWork {
    LoadWork loading;
    // Placing every track, then the master bus or the measurement of the
    // mix, then the outputs and letting go of the tracks kept.
    Work rest;

    Work work() const { return Work(WorkKind::Load, loading.units()) + rest; }
};

// With `workers` tracks loaded at once, finished tracks `kept` in files or
// not, and the `outputs` written, each step costing what `costs` say. With
// `foreseen`, the loading is foreseen before the sources' fingerprints are
// made (LoadWork::foresee).
PlannedWork plan_work(const RenderPlan& plan, std::size_t workers, bool kept,
                      const std::optional<OutputKinds>& outputs, const WorkCosts& costs, bool foreseen = false);

// What is left once the tracks are loaded: `placed` frames of each track
// into a mix of `frames` frames, then the master bus or the measurement of
// the mix, then the `outputs`.
Work rest_work(const RenderRequest& request, const std::vector<std::uint64_t>& placed, std::uint64_t frames,
               const std::optional<OutputKinds>& outputs, bool kept);
// Letting go of finished tracks of `frames` frames each kept in files.
Work release_work(const std::vector<std::uint64_t>& frames);

// The request of the original mix beside `request`'s: its tracks as they
// are placed, without their chains, the master bus or the cache.
RenderRequest original_request(const RenderRequest& request);

// The seconds a render of `plan` writing `outputs` is planned to take where
// its steps cost `costs`, its loading as with plan_work.
double planned_seconds(const RenderPlan& plan, std::size_t workers, bool kept, const OutputKinds& outputs,
                       const WorkCosts& costs);

} // namespace zuvo
