#include "core/render_work.h"

#include "core/master_work.h"
#include "core/placement.h"
#include "core/progress.h"
#include "core/track_span.h"

#include <algorithm>

namespace zuvo {

namespace {

using C = WorkCosts;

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

double outputs_work(const RenderRequest& request, const OutputKinds& kinds, bool kept,
                    const std::vector<std::uint64_t>& placed, std::uint64_t mix) {
    const bool shown = kinds.peaks || kinds.waves;
    const double made = C::kClear + (request.master && request.master->enabled ? C::kGains : 0.0);
    double units = frames(mix) * (C::kWrite + (kinds.peaks ? C::kPeaks : 0.0));
    for (std::size_t i = 0; i < request.tracks.size(); ++i) {
        units += frames(mix) *
                 ((kinds.stems ? C::kWrite : 0.0) + (kinds.peaks ? C::kPeaks : 0.0) + (kinds.waves ? C::kWave : 0.0));
        // A muted track's silent stem and what it would contribute are two.
        const std::size_t stems = request.tracks[i].mute ? (kinds.stems ? 1 : 0) + (shown ? 1 : 0)
                                                         : (kinds.stems || shown ? 1 : 0);
        if (kept)
            units += static_cast<double>(stems) * (frames(placed[i]) * C::kRemake + frames(mix) * made);
    }
    return units;
}

PlannedWork plan_work(const RenderPlan& plan, std::size_t workers, bool kept,
                      const std::optional<OutputKinds>& outputs) {
    PlannedWork work{LoadWork::make(plan, workers, kept)};
    work.rest = rest_work(plan.request(), plan.trimmed(), mix_frames(plan), outputs, kept) +
                (outputs && kept ? release_work(plan.trimmed()) : 0.0);
    return work;
}

double rest_work(const RenderRequest& request, const std::vector<std::uint64_t>& placed, std::uint64_t mix,
                 const std::optional<OutputKinds>& outputs, bool kept) {
    // The mix checked for non-finite values, and the outputs written.
    double units = frames(mix) * C::kScale + (outputs ? outputs_work(request, *outputs, kept, placed, mix) : 0.0);
    for (std::uint64_t count : placed)
        units += frames(count) * C::kPlace;
    if (request.master && request.master->enabled)
        return units + master::planned_work(*request.master, roles_of(request), static_cast<std::size_t>(mix));
    return units + frames(mix) * C::kMeasure;
}

double release_work(const std::vector<std::uint64_t>& kept) {
    double units = 0.0;
    for (std::uint64_t count : kept)
        units += frames(count) * C::kRelease;
    return units;
}

} // namespace zuvo
