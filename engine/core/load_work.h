#pragma once
// The work of a render's track loading, counted once before any of it is
// done: what each track's loading does, looked up in the plan and the chain
// cache's folder, what that costs in WorkCosts' units (work_costs.h), and when
// it is done on the render's workers, found by playing the loading's own
// steps (load_steps) under its own order (LoadRules). A chain runs once per
// source and chain where the render has a cache folder (the later tracks
// read their parts of its entry), a cache entry is read for what a track
// takes of it, and a file read once for the tracks that share its reading.
// The work told as it is done (LoadMeter) is counted in the wall time it
// takes when the tracks run side by side or wait for one another.

#include "core/load_order.h"
#include "core/render_plan.h"
#include "core/work_pace.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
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
};

class LoadWork {
public:
    // `workers` tracks at once; with `kept`, finished tracks are kept in
    // files until they are placed, but for a render's only track, which
    // stays in memory as without `kept`. The cache's entries are looked up by the
    // sources' fingerprints, made here when they are not yet.
    // Each step costs what `costs` say.
    static LoadWork make(const RenderPlan& plan, std::size_t workers, bool kept, const WorkCosts& costs);
    // The same before the fingerprints are made: what the cache holds for
    // each track is guessed from its entries (chain::CacheGuess).
    static LoadWork foresee(const RenderPlan& plan, std::size_t workers, bool kept, const WorkCosts& costs);

    std::size_t size() const { return tracks_.size(); }
    const TrackWork& track(std::size_t i) const { return tracks_[i]; }
    // The wall time the loading takes, in WorkCosts' units.
    double units() const { return curve_->units(); }
    const WorkCurve& curve() const { return *curve_; }

    // A track's step as the plan plays it.
    struct Played {
        std::size_t track = 0;
        LoadStep step = LoadStep::Begin;
        double at = 0.0; // the wall time it comes
    };
    // Where each track's work begins (Read for the first of a reading, Chain
    // for a chain) and where each track ends, in the order the plan plays
    // them.
    const std::vector<Played>& played() const { return played_; }

private:
    struct Lookup;
    static LoadWork with(const RenderPlan& plan, std::size_t workers, bool kept, const WorkCosts& costs,
                         const Lookup& lookup);
    // Plays the loading's steps on `workers` workers, the chains passing
    // their turns with `keys`, each work step taking its track's units.
    void play(const RenderPlan& plan, std::size_t workers, const std::vector<std::optional<std::string>>& keys);

    std::vector<TrackWork> tracks_;
    std::shared_ptr<const WorkCurve> curve_; // stays where the meters point while the plan moves
    std::vector<Played> played_;
};

// Tells the tracks' work as it is done, in the wall time it takes by the
// loading's plan: each frame a track tells costs its share of the track's
// units, up to those, and the sum is told as the wall time by which that
// much is done. Told from the moment the first track begins, until a
// failure, as Load work. Safe from any thread.
class LoadMeter {
public:
    LoadMeter(const LoadWork& work, WorkFn told);

    // The work begins: told once, as none done yet.
    void begin() { paced_.begin(); }
    // What comes before a track's first frame is done once that comes.
    void add(std::size_t i, std::uint64_t frames);
    void finish(std::size_t i) { paced_.finish(i); }
    // After a failure nothing more is told.
    void stop() { paced_.stop(); }

    // The frames track i has told.
    std::uint64_t frames(std::size_t i) const;
    const LoadWork& work() const { return work_; }

private:
    const LoadWork& work_;
    mutable std::mutex lock_;
    std::vector<std::uint64_t> frames_;
    PacedTelling paced_;
};

} // namespace zuvo
