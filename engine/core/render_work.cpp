#include "core/render_work.h"

#include "core/chain.h"
#include "core/chain_cache.h"
#include "core/master_work.h"
#include "core/placement.h"
#include "core/progress.h"
#include "core/track_span.h"

#include <algorithm>
#include <set>
#include <string>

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

double loading_estimate(const RenderPlan& plan) {
    const RenderRequest& request = plan.request();
    double units = 0.0;
    for (const SharedReading& reading : plan.readings())
        units += frames(reading.window.count) * C::kRead;
    std::set<std::string> chains; // the cache's keys, a path standing for its fingerprint
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const TrackSpec& track = request.tracks[i];
        const HeaderLength& length = plan.length(i);
        if (plan.reading_of(i) || !length.known)
            continue;
        if (!chain_runs_on(track)) {
            units += frames(length.converted) * C::kRead;
            continue;
        }
        const ChainSpec e = chain::resolve(*track.chain, track.role);
        // A later track of the same source and chain reads its part of the
        // first one's result in the cache.
        if (request.cache_dir && !chains.insert(chain::whole_chain_key(chain::source_key(track, track.path), e)).second)
            units += frames(length.trimmed) * C::kRead;
        else
            units += frames(length.converted) * (e.clean != CleanMode::Off ? C::kClean : C::kChain);
    }
    return units;
}

double rest_estimate(const RenderPlan& plan, double outputs) {
    return rest_work(plan.request(), plan.trimmed(), mix_frames(plan), outputs);
}

double rest_work(const RenderRequest& request, const std::vector<std::uint64_t>& placed, std::uint64_t mix,
                 double outputs) {
    // The mix checked for non-finite values, and the outputs written.
    double units = frames(mix) * (C::kScale + std::max(outputs, 0.0));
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
