#pragma once
// The work of a render's track loading, counted once before any of it is
// done: what each track's loading does, looked up in the plan and the chain
// cache's folder, what that costs in WorkCosts' units (progress.h), and when
// it is done on the render's workers. A chain runs once per source and
// chain where the render has a cache folder (the later tracks read their
// parts of its entry), a cache entry is read for what a track takes of it,
// and a file read once for the tracks that share its reading. The work told
// as it is done is counted in the wall time it takes when the tracks run
// side by side or wait for one another.

#include "core/render_plan.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace zuvo {

// What a track's loading does.
enum class LoadKind {
    None,    // nothing of its own: its reading is another track's, or its file cannot be read
    Read,    // reads its file's part for the tracks that share that reading, the first of them
    Chain,   // runs its chain over its whole source
    Cleaned, // runs the stages after the clean-up over its whole source, cleaned audio read from the cache
    Cached,  // reads its part of its chain's result from the cache
};

struct TrackWork {
    LoadKind kind = LoadKind::None;
    // The frames it tells as it goes: of its reading, of its source, or of
    // the cache entry it reads.
    std::uint64_t frames = 0;
    double units = 0.0; // what they cost
    // Of those, what is done before its first frame: the denoiser made
    // ready, for the first track that cleans with its channel count.
    double ready = 0.0;
    // The track whose end it waits for before its work: the earlier track
    // of its source in the cache, or the first of its reading.
    std::optional<std::size_t> after;
};

class LoadWork {
public:
    // `workers` tracks at once; with `kept`, finished tracks are kept in
    // files until they are placed.
    static LoadWork make(const RenderPlan& plan, std::size_t workers, bool kept);

    const TrackWork& track(std::size_t i) const { return tracks_[i]; }
    // The wall time the loading takes, in WorkCosts' units.
    double units() const { return curve_.empty() ? 0.0 : curve_.back().second; }
    // The wall time by which `done` units of the tracks' work are done, as
    // the workers share them; units() once all are.
    double wall(double done) const;

private:
    void schedule(std::size_t workers);

    std::vector<TrackWork> tracks_;
    // Work done and wall time passed at each moment the number of tracks at
    // work changes, from (0, 0).
    std::vector<std::pair<double, double>> curve_;
};

} // namespace zuvo
