#pragma once
// The order of a render's track loading, several tracks at once on workers:
// - tracks begin in request order;
// - the tracks of a shared reading (track_reading.h) after its first wait
//   for the first to read it;
// - tracks tell their events and hand their chains over in request order,
//   one turn each;
// - a track whose chain has the cache key of an earlier one runs it once
//   that one has ended;
// - a failing track stops every track after it.
// A track waits only for tracks before it, and each wait ends when what it
// waits for is done, when a track before the waiting one fails, or when the
// render is cancelled. Its caller sees that every track that begins passes
// its turn or fails, and that the first of a reading that begins reads it or
// fails, unless a wait of its own answered that it is to stop: then a track
// before it failed or the render was cancelled, which ends the waits of the
// tracks after it as well. So, by request order, every wait ends.

#include "core/cancel.h"

#include <compare>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zuvo {

// The steps of a track's loading, where a test can see or hold it.
enum class LoadStep {
    Begin,   // waits for the tracks before it to begin
    Read,    // about to read its source's figures, or its shared reading when first
    Reading, // waits for its shared reading
    Turn,    // waits for its turn, then tells its events and passes it on
    Key,     // waits for the chain of an earlier track with its key
    Chain,   // about to run its chain
    End,     // ends: the tracks that wait for it may go on
};

// What a track's loading does, in order, from Begin to End: the steps the
// loading takes and its work plan plays (load_work.h). A track of a shared
// reading reads it when it is its `first` track and else waits for it; a
// track whose chain runs (`chained`) reads its source's figures, and after
// its turn waits for its key and runs its chain.
std::vector<LoadStep> load_steps(bool shared, bool first, bool chained);

// The rules alone, without threads: what a track's wait answers in a given
// state, and how the state changes.
class LoadRules {
public:
    // `first_reader[i]`: the first track of track i's shared reading, when
    // it has one (i itself for that first).
    explicit LoadRules(std::vector<std::optional<std::size_t>> first_reader);

    // What track i's wait at `step` (Begin, Reading, Turn or Key) answers
    // now: true once what it waits for is done; false when the track is to
    // stop (a track before it failed or the render was `cancelled`) and, at
    // Reading, when its reading was not read whole; none while it waits.
    std::optional<bool> answer(std::size_t i, LoadStep step, bool cancelled) const;

    // Track i begins (its Begin answered true).
    void begin(std::size_t i);
    // Track i, the first of its reading, read it whole or did not.
    void read(std::size_t i, bool whole);
    // Track i's turn ends; its chain will run with `key`.
    void pass(std::size_t i, const std::optional<std::string>& key);
    void fail(std::size_t i);
    // Track i has ended, however it ended.
    void end(std::size_t i);

    bool failed_before(std::size_t i) const { return first_failed_ < i; }
    std::size_t count() const { return first_reader_.size(); }

    auto operator<=>(const LoadRules&) const = default;

private:
    std::vector<std::optional<std::size_t>> first_reader_;
    std::size_t begun_ = 0;      // tracks 0 … begun_ - 1 have begun
    std::size_t turn_ = 0;       // the track whose turn it is
    std::size_t first_failed_;   // count() while none has
    std::vector<std::optional<bool>> read_; // by first track: read whole, once it is known
    std::vector<bool> ended_;
    std::vector<std::optional<std::size_t>> after_; // the last track before with the same key
    std::map<std::string, std::size_t> last_with_key_;
};

// Called on the track's thread. A wait's call comes with the order's lock
// held, each time the track is about to block: it may only take note.
using LoadStepFn = std::function<void(std::size_t track, LoadStep step)>;

// The rules shared by the workers: each wait blocks until its answer.
class LoadOrder {
public:
    LoadOrder(std::vector<std::optional<std::size_t>> first_reader, const CancelToken& cancel,
              LoadStepFn waiting = {});

    // Set when the render is cancelled or a track before i fails.
    const CancelToken& stop(std::size_t i) const { return stops_[i]; }

    // The waits, with LoadRules::answer's answers.
    bool begin(std::size_t i);
    bool reading(std::size_t i) { return wait(i, LoadStep::Reading); }
    bool turn(std::size_t i) { return wait(i, LoadStep::Turn); }
    bool key_free(std::size_t i) { return wait(i, LoadStep::Key); }

    void read(std::size_t i, bool whole);
    void pass(std::size_t i, const std::optional<std::string>& key = std::nullopt);
    // Also sets the stops of the tracks after i.
    void fail(std::size_t i);
    void end(std::size_t i);

    bool failed_before(std::size_t i) const;

private:
    bool wait(std::size_t i, LoadStep step, bool begins = false);
    template <typename Change>
    void change(Change change);

    CancelToken cancel_;
    std::vector<CancelToken> stops_;
    LoadStepFn waiting_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    LoadRules rules_;
};

} // namespace zuvo
