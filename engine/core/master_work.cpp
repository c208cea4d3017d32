/*
 * Counts the bus's work in frames per kind, both ahead of a run and as it goes. planned_work adds
 * up the same step functions that are declared for telling finished work, so plan and progress
 * share one measure. Its branches match those of frame_work in master_costs.h, so a change to one
 * needs the same change in the other. LimiterWork adds to the plan when the limiter takes more
 * than the one pass counted here.
 */
#include "core/master_work.h"

#include <algorithm>

namespace zuvo::master {

namespace {

double frames(std::size_t n) { return static_cast<double>(n); }

// A bus of `stems` stems over n frames: none without stems.
Work bus_of(std::size_t stems, std::size_t n) {
    if (stems == 0)
        return {};
    // Placing costs a frame per stem, scaling a frame per bus: 3 stems over 1000 frames give 3000
    // of Bus and 1000 of Scale. The product is taken in double, so it can't wrap as an integer.
    return Work(WorkKind::Bus, frames(stems) * frames(n)) + Work(WorkKind::Scale, frames(n));
}

std::size_t count(const std::vector<Role>& roles, Role role) {
    return static_cast<std::size_t>(std::count(roles.begin(), roles.end(), role));
}

} // namespace

namespace steps {

Work measure(std::size_t n) { return Work(WorkKind::Measure, frames(n)); }
Work bus(const std::vector<Role>& roles, Role role, std::size_t n) { return bus_of(count(roles, role), n); }
Work all_stems(const std::vector<Role>& roles, std::size_t n) {
    return Work(WorkKind::Bus, frames(roles.size()) * frames(n)) + Work(WorkKind::Scale, frames(n));
}
Work loudness(std::size_t n) { return Work(WorkKind::Loudness, frames(n)); }
Work speech(std::size_t n) { return Work(WorkKind::Speech, frames(n)); }
Work scale(std::size_t n) { return Work(WorkKind::Scale, frames(n)); }

} // namespace steps

loudness::Levels measured_levels(const loudness::Channels& mix, const WorkFn& work, const CancelToken* cancel) {
    return loudness::measure_levels(
        mix, [&work](double frames) { work.did(WorkKind::Measure, frames); }, cancel);
}

Work planned_work(const MasterSpec& spec, const std::vector<Role>& roles, std::size_t n) {
    const std::size_t dialogue = count(roles, Role::Dialogue), music = count(roles, Role::Music),
                      sfx = count(roles, Role::Sfx);
    const bool balance_music = spec.balance && spec.balance->music_vs_dialogue_lu.has_value();
    const bool balance_sfx = spec.balance && spec.balance->sfx_vs_dialogue_lu.has_value();
    const bool ducks = spec.ducking.has_value() && dialogue > 0 && music > 0;
    // Its measurement before, the buses that balance and ducking make and
    // measure, the sum of all stems, the loudness gain, one limiter pass or
    // a plain gain, and its figures after.
    Work work = steps::measure(n);
    // Set when the dialogue bus counted for balance also serves speech detection, so ducking
    // doesn't count that bus twice.
    bool heard = false;
    if (balance_music || balance_sfx) {
        work += bus_of(dialogue, n);
        if (dialogue > 0) {
            work += steps::loudness(n);
            heard = ducks;
            if (heard)
                work += steps::speech(n);
        }
        if (balance_music && music > 0)
            work += bus_of(music, n) + steps::loudness(n);
        if (balance_sfx && sfx > 0)
            work += bus_of(sfx, n) + steps::loudness(n);
    }
    if (ducks && !heard)
        work += bus_of(dialogue, n) + steps::speech(n);
    work += steps::all_stems(roles, n);
    if (spec.target_lufs)
        work += steps::loudness(n);
    work += spec.true_peak_ceiling_db ? Work(WorkKind::Limit, frames(n)) : steps::scale(n);
    return work + steps::scale(n);
}

void LimiterWork::limited(std::size_t count) {
    // With n_ = 100, a call that takes seen_ from 100 to 130 finds another 100 before telling its
    // 30 as done. Without the n_ > 0 test, planned_ would never grow and the loop would not end.
    while (n_ > 0 && seen_ + count > planned_) {
        work_.found(Work(WorkKind::Limit, frames(n_)));
        planned_ += n_;
    }
    seen_ += count;
    work_.did(WorkKind::Limit, frames(count));
}

} // namespace zuvo::master
