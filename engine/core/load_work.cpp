#include "core/load_work.h"

#include "core/chain.h"
#include "core/chain_cache.h"
#include "core/parallel.h"
#include "core/progress.h"

#include <algorithm>
#include <functional>
#include <map>
#include <queue>
#include <set>
#include <string>

namespace zuvo {

namespace {

using C = WorkCosts;

double as_units(std::uint64_t n) { return static_cast<double>(n); }

} // namespace

LoadWork LoadWork::make(const RenderPlan& plan, std::size_t workers, bool kept) {
    const RenderRequest& request = plan.request();
    const double keep = kept ? C::kKeep : 0.0;
    const auto kept_units = [&](std::size_t i) {
        return as_units(plan.length(i).trimmed) * as_units(plan.length(i).channels) * keep;
    };
    LoadWork work;
    work.tracks_.resize(plan.size());
    for (const SharedReading& reading : plan.readings()) {
        const std::size_t first = reading.tracks.front();
        TrackWork& t = work.tracks_[first];
        t.kind = LoadKind::Read;
        t.frames = reading.window.count;
        t.units = as_units(t.frames) * as_units(reading.channels.size()) * C::kRead;
        for (std::size_t i : reading.tracks) {
            t.units += kept_units(i);
            if (i != first)
                work.tracks_[i].after = first;
        }
    }

    const auto chained = [&](std::size_t i) {
        return !plan.reading_of(i) && plan.length(i).known && chain_runs_on(request.tracks[i]);
    };
    // The cache's keys: the files' fingerprints are made here, side by side.
    std::vector<std::optional<std::string>> keys(plan.size());
    parallel_for(plan.size(), [&](std::size_t i) {
        if (chained(i))
            keys[i] = plan.cache_key(i);
    });
    std::map<std::string, std::size_t> last; // the last track of each source in the cache
    std::set<std::string> stored;            // the entries there once the tracks before have run
    std::set<std::uint64_t> ready;           // the channel counts the denoiser is made ready for
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (!chained(i))
            continue;
        const TrackSpec& track = request.tracks[i];
        const HeaderLength& length = plan.length(i);
        const ChainSpec e = chain::resolve(*track.chain, track.role);
        const bool cleans = e.clean != CleanMode::Off;
        TrackWork& t = work.tracks_[i];
        t.kind = LoadKind::Chain;
        t.frames = length.converted;
        double cost = C::kRead + C::kStages + (cleans ? C::kClean : 0.0);
        if (const auto& key = keys[i]) {
            if (const auto [at, first] = last.try_emplace(*key, i); !first)
                t.after = std::exchange(at->second, i);
            const std::string whole = chain::whole_chain_key(*key, e);
            const std::string cleaned = cleans ? chain::denoise_key(*key, e) : std::string();
            const auto there = [&](const std::string& entry) {
                return stored.contains(entry) ||
                       chain::entry_stored(*request.cache_dir, entry, length.channels, length.converted);
            };
            if (there(whole)) {
                t.kind = LoadKind::Cached;
                t.frames = length.trimmed;
                cost = C::kEntryRead;
            } else if (cleans && there(cleaned)) {
                t.kind = LoadKind::Cleaned;
                cost = C::kEntryRead + C::kStages + C::kEntryWrite;
            } else {
                cost += C::kEntryWrite * (cleans ? 2.0 : 1.0);
            }
            stored.insert(whole);
            if (cleans)
                stored.insert(cleaned);
        }
        if (t.kind == LoadKind::Chain && cleans && ready.insert(length.channels).second)
            t.ready = C::kReady;
        t.units = t.ready + as_units(t.frames) * as_units(length.channels) * cost + kept_units(i);
    }
    work.schedule(std::max<std::size_t>(workers, 1));
    return work;
}

// The loading as LoadOrder runs it, each track's work taking its units of
// wall time: tracks begin in request order as workers come free, the first
// of a reading reads it while its other tracks wait, turns pass in request
// order once a track's reading is done, and a track's chain runs after its
// turn and the end of the track it waits for. A track holds its worker until
// it ends.
void LoadWork::schedule(std::size_t workers) {
    const std::size_t n = tracks_.size();
    std::priority_queue<double, std::vector<double>, std::greater<>> free;
    for (std::size_t k = 0; k < workers; ++k)
        free.push(0.0);
    std::vector<double> read(n, 0.0), ended(n, 0.0);
    std::vector<std::pair<double, int>> changes; // +1 where a track's work begins, -1 where it ends
    const auto busy = [&](double from, double units) {
        if (units > 0.0) {
            changes.emplace_back(from, 1);
            changes.emplace_back(from + units, -1);
        }
        return from + units;
    };
    double begun = 0.0, turn = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const TrackWork& t = tracks_[i];
        begun = std::max(begun, free.top());
        free.pop();
        double at = begun;
        if (t.kind == LoadKind::Read)
            at = busy(at, t.units);
        else if (t.kind == LoadKind::None && t.after)
            at = std::max(at, read[*t.after]);
        read[i] = at;
        turn = std::max(turn, at);
        ended[i] = turn;
        if (t.kind == LoadKind::Chain || t.kind == LoadKind::Cleaned || t.kind == LoadKind::Cached)
            ended[i] = busy(std::max(turn, t.after ? ended[*t.after] : 0.0), t.units);
        free.push(ended[i]);
    }
    std::sort(changes.begin(), changes.end());
    curve_ = {{0.0, 0.0}};
    int at_work = 0;
    for (const auto& [when, change] : changes) {
        const auto [done, passed] = curve_.back();
        if (when > passed)
            curve_.emplace_back(done + (when - passed) * at_work, when);
        at_work += change;
    }
}

double LoadWork::wall(double done) const {
    // The first moment by which that much is done.
    const auto reached = std::lower_bound(curve_.begin(), curve_.end(), done,
                                          [](const auto& point, double d) { return point.first < d; });
    if (reached == curve_.end())
        return units();
    if (reached == curve_.begin())
        return reached->second;
    const auto& [w0, t0] = *(reached - 1);
    const auto& [w1, t1] = *reached;
    return t0 + (done - w0) * (t1 - t0) / (w1 - w0);
}

} // namespace zuvo
