#include "core/load_work.h"

#include "core/chain.h"
#include "core/chain_cache.h"
#include "core/progress.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>

namespace zuvo {

namespace {

double as_units(std::uint64_t n) { return static_cast<double>(n); }

// A sample of track i's source read and converted to 48 kHz.
double reading_cost(const RenderPlan& plan, std::size_t i, const WorkCosts& c) {
    const std::optional<WavHeader>& header = plan.header(i);
    return c.read + (header && header->rate != kProjectRate ? c.convert : 0.0);
}

// A sample through the chain's stages after the clean-up, each by its own
// cost.
double stages_cost(const ChainSpec& e, const WorkCosts& c) {
    return c.chain_pass + (e.highpass_hz ? c.highpass : 0.0) + (e.compressor ? c.compressor : 0.0) +
           (e.voice_space_db ? c.voice_space : 0.0) + (e.peak_ceiling_db ? c.peak_control : 0.0);
}

} // namespace

// How the cache is looked up: by the sources' fingerprints, or guessed
// before they are made.
struct LoadWork::Lookup {
    // The key track i's chain runs with; none without the cache.
    std::function<std::optional<std::string>(std::size_t i)> key;
    // Whether the cache holds `entry` for track i: the chain's whole result,
    // or else its cleaned audio.
    std::function<bool(std::size_t i, const std::string& entry, bool whole)> holds;
};

LoadWork LoadWork::make(const RenderPlan& plan, std::size_t workers, bool kept, const WorkCosts& costs) {
    plan.make_fingerprints();
    const RenderRequest& request = plan.request();
    return with(plan, workers, kept, costs,
                {[&](std::size_t i) { return plan.cache_key(i); },
                 [&](std::size_t i, const std::string& entry, bool) {
                     return chain::entry_stored(*request.cache_dir, entry, plan.length(i).channels,
                                                plan.length(i).converted);
                 }});
}

LoadWork LoadWork::foresee(const RenderPlan& plan, std::size_t workers, bool kept, const WorkCosts& costs) {
    const RenderRequest& request = plan.request();
    const std::optional<chain::CacheGuess> guess =
        request.cache_dir ? std::optional<chain::CacheGuess>(*request.cache_dir) : std::nullopt;
    return with(plan, workers, kept, costs,
                {[&](std::size_t i) -> std::optional<std::string> {
                     // As the fingerprints will name it, by its file.
                     const TrackSpec& track = request.tracks[i];
                     if (!guess || !track.chain || !track.chain->enabled)
                         return std::nullopt;
                     return chain::source_key(track, track.path);
                 },
                 [&](std::size_t i, const std::string&, bool whole) {
                     const TrackSpec& track = request.tracks[i];
                     const ChainSpec e = chain::resolve(*track.chain, track.role);
                     const HeaderLength& length = plan.length(i);
                     return whole ? guess->whole(e, length.channels, length.converted)
                                  : guess->cleaned(e, length.channels, length.converted);
                 }});
}

LoadWork LoadWork::with(const RenderPlan& plan, std::size_t workers, bool kept, const WorkCosts& c,
                        const Lookup& lookup) {
    const RenderRequest& request = plan.request();
    // A finished track goes to a file, or, the render's only one or
    // without files, to fresh memory (`fresh` is a stereo frame's: two
    // samples).
    const double keep = kept && plan.size() > 1 ? c.keep : c.fresh / 2.0;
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
        t.units = as_units(t.frames) * as_units(reading.channels.size()) * reading_cost(plan, first, c);
        for (std::size_t i : reading.tracks)
            t.units += c.track + kept_units(i);
    }

    std::vector<std::optional<std::string>> keys(plan.size());
    std::set<std::string> stored;  // the entries there once the tracks before have run
    std::set<std::uint64_t> ready; // the channel counts the denoiser is made ready for
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const TrackSpec& track = request.tracks[i];
        const HeaderLength& length = plan.length(i);
        if (!plan.chained(i))
            continue;
        keys[i] = lookup.key(i);
        const ChainSpec e = chain::resolve(*track.chain, track.role);
        const bool cleans = e.clean != CleanMode::Off;
        TrackWork& t = work.tracks_[i];
        t.kind = LoadKind::Chain;
        t.frames = length.converted;
        double cost = reading_cost(plan, i, c) + stages_cost(e, c) + (cleans ? c.clean : 0.0);
        if (const auto& key = keys[i]) {
            const std::string whole = chain::whole_chain_key(*key, e);
            const std::string cleaned = cleans ? chain::denoise_key(*key, e) : std::string();
            const auto there = [&](const std::string& entry, bool is_whole) {
                return stored.contains(entry) || lookup.holds(i, entry, is_whole);
            };
            if (there(whole, true)) {
                t.kind = LoadKind::Cached;
                t.frames = length.trimmed;
                cost = c.entry_read;
            } else if (cleans && there(cleaned, false)) {
                t.kind = LoadKind::Cleaned;
                cost = c.entry_read + stages_cost(e, c) + c.entry_write;
            } else {
                cost += c.entry_write * (cleans ? 2.0 : 1.0);
            }
            stored.insert(whole);
            if (cleans)
                stored.insert(cleaned);
        }
        if (t.kind == LoadKind::Chain && cleans && ready.insert(length.channels).second)
            t.ready = c.ready;
        t.units = t.ready + c.track + as_units(t.frames) * as_units(length.channels) * cost + kept_units(i);
    }
    work.play(plan, std::max<std::size_t>(workers, 1), keys);
    return work;
}

// The loading as the render runs it: the tracks handed to the workers in
// request order as they come free, each taking the steps load_steps gives
// it, its waits answered by LoadRules, its reading or its chain taking its
// units of wall time. A track holds its worker until it ends.
void LoadWork::play(const RenderPlan& plan, std::size_t workers,
                    const std::vector<std::optional<std::string>>& keys) {
    const std::size_t n = tracks_.size();
    const std::vector<std::optional<std::size_t>> first = plan.first_readers();
    std::vector<std::vector<LoadStep>> steps(n);
    for (std::size_t i = 0; i < n; ++i)
        steps[i] = load_steps(first[i].has_value(), first[i] == i, chain_runs_on(plan.request().tracks[i]));
    LoadRules rules(first);
    struct Worker {
        std::optional<std::size_t> track;
        std::size_t step = 0;
        std::optional<double> until; // the end of the work it is at
    };
    std::vector<Worker> at(workers);
    std::vector<std::pair<double, double>> pieces;
    std::size_t next = 0;
    double now = 0.0;
    // Takes the worker's steps until it waits, works or has no track.
    const auto go = [&](Worker& w) {
        bool moved = false;
        while (w.track && !w.until) {
            const std::size_t i = *w.track;
            const LoadStep step = steps[i][w.step];
            switch (step) {
            case LoadStep::Begin:
            case LoadStep::Reading:
            case LoadStep::Turn:
            case LoadStep::Key:
                if (!rules.answer(i, step, false))
                    return moved;
                if (step == LoadStep::Begin)
                    rules.begin(i);
                if (step == LoadStep::Turn)
                    rules.pass(i, keys[i]);
                break;
            case LoadStep::Read:
            case LoadStep::Chain:
                if (step == LoadStep::Chain || first[i] == i) {
                    played_.push_back({i, step, now});
                    pieces.emplace_back(now, tracks_[i].units);
                    w.until = now + tracks_[i].units;
                }
                break;
            case LoadStep::End:
                rules.end(i);
                played_.push_back({i, step, now});
                w.track.reset();
                break;
            }
            ++w.step;
            moved = true;
        }
        return moved;
    };
    for (;;) {
        for (bool moved = true; moved;) {
            moved = false;
            for (Worker& w : at) {
                if (!w.track && next < n) {
                    w.track = next++;
                    w.step = 0;
                }
                moved = go(w) || moved;
            }
        }
        // Every worker waits or works: the next work to end ends.
        double end = -1.0;
        for (const Worker& w : at)
            if (w.until && (end < 0.0 || *w.until < end))
                end = *w.until;
        if (end < 0.0)
            break;
        now = end;
        for (Worker& w : at)
            if (w.until && *w.until <= now) {
                const std::size_t i = *w.track;
                if (steps[i][w.step - 1] == LoadStep::Read)
                    rules.read(i, true);
                w.until.reset();
            }
    }
    curve_ = std::make_shared<const WorkCurve>(pieces);
}

LoadMeter::LoadMeter(const LoadWork& work, WorkFn told)
    : work_(work), frames_(work.size(), 0), paced_(work.curve(), [&] {
          std::vector<double> units;
          for (std::size_t i = 0; i < frames_.size(); ++i)
              units.push_back(work.track(i).units);
          return units;
      }(), std::move(told), WorkKind::Load) {}

void LoadMeter::add(std::size_t i, std::uint64_t frames) {
    const TrackWork& t = work_.track(i);
    std::uint64_t all = 0;
    {
        std::lock_guard guard(lock_);
        all = frames_[i] += frames;
    }
    if (t.frames > 0)
        paced_.reach(i, t.ready + static_cast<double>(all) * (t.units - t.ready) / static_cast<double>(t.frames));
}

std::uint64_t LoadMeter::frames(std::size_t i) const {
    std::lock_guard guard(lock_);
    return frames_[i];
}

} // namespace zuvo
