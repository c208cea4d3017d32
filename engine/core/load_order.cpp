/*
 * Decides when each of several tracks loading at once may take its next step. LoadRules keeps the
 * state and answers without blocking. LoadOrder puts it behind one mutex: wait() sleeps while
 * there is no answer, and each change wakes the sleepers to ask again. pass() belongs in a track's
 * own turn, as it sets the turn to the next index.
 */
#include "core/load_order.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace zuvo {

namespace {

// How often a waiting track looks at the render's cancel, which wakes no
// one.
constexpr auto kCancelLook = std::chrono::milliseconds(20);

} // namespace

std::vector<LoadStep> load_steps(bool shared, bool first, bool chained) {
    std::vector<LoadStep> steps{LoadStep::Begin, shared && !first ? LoadStep::Reading : LoadStep::Read, LoadStep::Turn};
    if (chained && !shared)
        steps.insert(steps.end(), {LoadStep::Key, LoadStep::Chain});
    steps.push_back(LoadStep::End);
    return steps;
}

// count() reads first_reader_, which must stay declared before the members sized from it.
LoadRules::LoadRules(std::vector<std::optional<std::size_t>> first_reader)
    : first_reader_(std::move(first_reader)), first_failed_(count()), read_(count()), ended_(count(), false),
      after_(count()) {}

std::optional<bool> LoadRules::answer(std::size_t i, LoadStep step, bool cancelled) const {
    // Tested before the step, so a stopped track gets false even when what it waits for is done.
    if (failed_before(i) || cancelled)
        return false;
    switch (step) {
    case LoadStep::Begin:
        return begun_ == i ? std::optional(true) : std::nullopt;
    case LoadStep::Reading:
        // Empty until the first track reports, which keeps the wait going.
        return read_[*first_reader_[i]];
    case LoadStep::Turn:
        return turn_ == i ? std::optional(true) : std::nullopt;
    case LoadStep::Key:
        return !after_[i] || ended_[*after_[i]] ? std::optional(true) : std::nullopt;
    case LoadStep::Read:
    case LoadStep::Chain:
    case LoadStep::End:
        break;
    }
    return true;
}

void LoadRules::begin(std::size_t i) { begun_ = i + 1; }

void LoadRules::read(std::size_t i, bool whole) { read_[i] = whole; }

void LoadRules::pass(std::size_t i, const std::optional<std::string>& key) {
    if (key) {
        auto [it, fresh] = last_with_key_.try_emplace(*key, i);
        // Each track waits for the latest one with its key: if 0, 2 and 5 share one, after_[2] is
        // 0 and after_[5] is 2.
        if (!fresh)
            after_[i] = std::exchange(it->second, i);
    }
    turn_ = i + 1;
}

// If 5 fails and then 2, this falls to 2; a later failure of 4 leaves it there.
void LoadRules::fail(std::size_t i) { first_failed_ = std::min(first_failed_, i); }

void LoadRules::end(std::size_t i) { ended_[i] = true; }

LoadOrder::LoadOrder(std::vector<std::optional<std::size_t>> first_reader, const CancelToken& cancel,
                     LoadStepFn waiting)
    : cancel_(cancel), waiting_(std::move(waiting)), rules_(std::move(first_reader)) {
    stops_.reserve(rules_.count());
    for (std::size_t i = 0; i < rules_.count(); ++i)
        stops_.push_back(cancel.child());
}

bool LoadOrder::wait(std::size_t i, LoadStep step, bool begins) {
    std::unique_lock guard(lock_);
    for (;;) {
        if (const std::optional<bool> answer = rules_.answer(i, step, cancel_.is_cancelled())) {
            // Recorded under the lock that gave the answer, then the next track is woken.
            if (*answer && begins) {
                rules_.begin(i);
                changed_.notify_all();
            }
            return *answer;
        }
        if (waiting_)
            waiting_(i, step);
        changed_.wait_for(guard, kCancelLook);
    }
}

template <typename Change>
void LoadOrder::change(Change change) {
    std::lock_guard guard(lock_);
    change();
    // Sleepers wait for different things on one condition, so waking a single one could miss the
    // track that can go on.
    changed_.notify_all();
}

bool LoadOrder::begin(std::size_t i) { return wait(i, LoadStep::Begin, true); }

void LoadOrder::read(std::size_t i, bool whole) {
    change([&] { rules_.read(i, whole); });
}

void LoadOrder::pass(std::size_t i, const std::optional<std::string>& key) {
    change([&] { rules_.pass(i, key); });
}

void LoadOrder::fail(std::size_t i) {
    change([&] {
        rules_.fail(i);
        // Track i and those before it keep their stops unset, so earlier tracks can still finish.
        for (std::size_t j = i + 1; j < stops_.size(); ++j)
            stops_[j].cancel();
    });
}

void LoadOrder::end(std::size_t i) {
    change([&] { rules_.end(i); });
}

bool LoadOrder::failed_before(std::size_t i) const {
    std::lock_guard guard(lock_);
    return rules_.failed_before(i);
}

} // namespace zuvo
