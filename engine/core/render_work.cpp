#include "core/render_work.h"

#include "core/master_work.h"
#include "core/placement.h"
#include "core/progress.h"
#include "core/track_span.h"

#include <algorithm>

namespace zuvo {

namespace {

double frames(std::uint64_t n) { return static_cast<double>(n); }

std::vector<Role> roles_of(const RenderRequest& request) {
    std::vector<Role> roles;
    for (const TrackSpec& track : request.tracks)
        roles.push_back(track.role);
    return roles;
}

// The interval the request names, else the union of the tracks' parts.
std::uint64_t mix_frames(const RenderPlan& plan) {
    const RenderRequest& request = plan.request();
    if (request.interval_len)
        return *request.interval_len;
    const auto [first, end] = tracks_union(request, plan.trimmed());
    return static_cast<std::uint64_t>(std::max<__int128>(end - first, 0));
}

} // namespace

Work outputs_work(const RenderRequest& request, const OutputKinds& kinds, bool kept,
                  const std::vector<std::uint64_t>& placed, std::uint64_t mix) {
    const bool shown = kinds.peaks || kinds.waves;
    const bool gained = request.master && request.master->enabled;
    Work work(WorkKind::Write, frames(mix));
    work[WorkKind::Peaks] = kinds.peaks ? frames(mix) : 0.0;
    // The files: the mix, a stem and a waveform file per track, the peak
    // table, the waveform files' index and the report.
    const double tracks = static_cast<double>(request.tracks.size());
    work[WorkKind::File] = 1.0 + (kinds.stems ? tracks : 0.0) + (kinds.peaks ? 1.0 : 0.0) +
                           (kinds.waves ? tracks + 1.0 : 0.0) + (kinds.report ? 1.0 : 0.0);
    std::size_t made = 0; // stems made again
    for (std::size_t i = 0; i < request.tracks.size(); ++i) {
        work[WorkKind::Write] += kinds.stems ? frames(mix) : 0.0;
        work[WorkKind::Peaks] += kinds.peaks ? frames(mix) : 0.0;
        work[WorkKind::Wave] += kinds.waves ? frames(mix) : 0.0;
        // A muted track's silent stem and what it would contribute are two.
        const std::size_t stems = request.tracks[i].mute ? (kinds.stems ? 1 : 0) + (shown ? 1 : 0)
                                                         : (kinds.stems || shown ? 1 : 0);
        if (kept) {
            work[WorkKind::Remake] += static_cast<double>(stems) * frames(placed[i]);
            work[WorkKind::Gains] += gained ? static_cast<double>(stems) * frames(mix) : 0.0;
            made += stems;
        }
    }
    // They share one buffer: fresh memory for the first, cleared around its
    // track for each of the others.
    if (made > 0) {
        work[WorkKind::Fresh] += frames(mix);
        work[WorkKind::Clear] += frames(mix) * static_cast<double>(made - 1);
    }
    return work;
}

FingerprintWork::FingerprintWork(const RenderPlan& plan, std::size_t threads, const WorkCosts& costs) {
    for (const RenderPlan::Fingerprinted& file : plan.fingerprinted())
        files_.push_back(frames(file.bytes) * costs.hash);
    hash_ = costs.hash;
    curve_ = std::make_shared<const WorkCurve>(WorkCurve::shared(files_, threads));
}

void FingerprintWork::make(const RenderPlan& plan, const WorkFn& told) const {
    PacedTelling telling(*curve_, files_, told, WorkKind::Hash);
    telling.begin();
    // Each file is read by one thread alone.
    std::vector<std::uint64_t> read(files_.size(), 0);
    plan.make_fingerprints([&](std::size_t k, std::uint64_t bytes) {
        read[k] += bytes;
        telling.reach(k, frames(read[k]) * hash_);
    });
}

PlannedWork plan_work(const RenderPlan& plan, std::size_t workers, bool kept,
                      const std::optional<OutputKinds>& outputs, const WorkCosts& costs, bool foreseen) {
    PlannedWork work{foreseen ? LoadWork::foresee(plan, workers, kept, costs)
                              : LoadWork::make(plan, workers, kept, costs)};
    work.rest = rest_work(plan.request(), plan.trimmed(), mix_frames(plan), outputs, kept);
    if (outputs && kept)
        work.rest += release_work(plan.trimmed());
    return work;
}

Work rest_work(const RenderRequest& request, const std::vector<std::uint64_t>& placed, std::uint64_t mix,
               const std::optional<OutputKinds>& outputs, bool kept) {
    // The mix in fresh memory, and without the tracks kept in files, a stem
    // for each track and a copy for each muted one; the mix checked for
    // non-finite values; the outputs written.
    double held = 1.0;
    if (!kept)
        for (const TrackSpec& track : request.tracks)
            held += track.mute ? 2.0 : 1.0;
    Work work(WorkKind::Fresh, frames(mix) * held);
    work[WorkKind::Scale] = frames(mix);
    if (outputs)
        work += outputs_work(request, *outputs, kept, placed, mix);
    for (std::uint64_t count : placed)
        work[WorkKind::Place] += frames(count);
    if (request.master && request.master->enabled)
        return work + master::planned_work(*request.master, roles_of(request), static_cast<std::size_t>(mix));
    return work + Work(WorkKind::Measure, frames(mix));
}

Work release_work(const std::vector<std::uint64_t>& kept) {
    Work work;
    for (std::uint64_t count : kept)
        work[WorkKind::Release] += frames(count);
    return work;
}

RenderRequest original_request(const RenderRequest& request) {
    RenderRequest original = request;
    for (TrackSpec& track : original.tracks)
        track.chain.reset();
    original.cache_dir.reset();
    original.master.reset();
    return original;
}

double planned_seconds(const RenderPlan& plan, std::size_t workers, bool kept, const OutputKinds& outputs,
                       const WorkCosts& costs) {
    return plan_work(plan, workers, kept, outputs, costs).work().units(costs) * 1e-9;
}

} // namespace zuvo
