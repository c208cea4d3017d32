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
    const double gains = request.master && request.master->enabled ? C::kGains : 0.0;
    double units = frames(mix) * (C::kWrite + (kinds.peaks ? C::kPeaks : 0.0));
    // The files: the mix, a stem and a waveform file per track, the peak
    // table, the waveform files' index and the report.
    const double tracks = static_cast<double>(request.tracks.size());
    units += C::kFile * (1.0 + (kinds.stems ? tracks : 0.0) + (kinds.peaks ? 1.0 : 0.0) +
                         (kinds.waves ? tracks + 1.0 : 0.0) + (kinds.report ? 1.0 : 0.0));
    std::size_t made = 0; // stems made again
    for (std::size_t i = 0; i < request.tracks.size(); ++i) {
        units += frames(mix) *
                 ((kinds.stems ? C::kWrite : 0.0) + (kinds.peaks ? C::kPeaks : 0.0) + (kinds.waves ? C::kWave : 0.0));
        // A muted track's silent stem and what it would contribute are two.
        const std::size_t stems = request.tracks[i].mute ? (kinds.stems ? 1 : 0) + (shown ? 1 : 0)
                                                         : (kinds.stems || shown ? 1 : 0);
        if (kept) {
            units += static_cast<double>(stems) * (frames(placed[i]) * C::kRemake + frames(mix) * gains);
            made += stems;
        }
    }
    // They share one buffer: fresh memory for the first, cleared around its
    // track for each of the others.
    if (made > 0)
        units += frames(mix) * (C::kFresh + static_cast<double>(made - 1) * C::kClear);
    return units;
}

FingerprintWork::FingerprintWork(const RenderPlan& plan, std::size_t threads) {
    for (const RenderPlan::Fingerprinted& file : plan.fingerprinted())
        files_.push_back(frames(file.bytes) * C::kHash);
    curve_ = std::make_shared<const WorkCurve>(WorkCurve::shared(files_, threads));
}

void FingerprintWork::make(const RenderPlan& plan, const WorkFn& told) const {
    PacedTelling telling(*curve_, files_, told);
    telling.begin();
    // Each file is read by one thread alone.
    std::vector<std::uint64_t> read(files_.size(), 0);
    plan.make_fingerprints([&](std::size_t k, std::uint64_t bytes) {
        read[k] += bytes;
        telling.reach(k, frames(read[k]) * C::kHash);
    });
}

PlannedWork plan_work(const RenderPlan& plan, std::size_t workers, bool kept,
                      const std::optional<OutputKinds>& outputs, bool foreseen) {
    PlannedWork work{foreseen ? LoadWork::foresee(plan, workers, kept) : LoadWork::make(plan, workers, kept)};
    work.rest = rest_work(plan.request(), plan.trimmed(), mix_frames(plan), outputs, kept) +
                (outputs && kept ? release_work(plan.trimmed()) : 0.0);
    return work;
}

double rest_work(const RenderRequest& request, const std::vector<std::uint64_t>& placed, std::uint64_t mix,
                 const std::optional<OutputKinds>& outputs, bool kept) {
    // The mix in fresh memory, and without the tracks kept in files, a stem
    // for each track and a copy for each muted one; the mix checked for
    // non-finite values; the outputs written.
    double held = 1.0;
    if (!kept)
        for (const TrackSpec& track : request.tracks)
            held += track.mute ? 2.0 : 1.0;
    double units = frames(mix) * (held * C::kFresh + C::kScale) +
                   (outputs ? outputs_work(request, *outputs, kept, placed, mix) : 0.0);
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
