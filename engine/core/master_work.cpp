#include "core/master_work.h"

#include <algorithm>

namespace zuvo::master {

namespace {

using C = WorkCosts;

bool has(const std::vector<Role>& roles, Role role) { return std::find(roles.begin(), roles.end(), role) != roles.end(); }

double frames(std::size_t n) { return static_cast<double>(n); }

} // namespace

namespace steps {

double measure(std::size_t n) { return frames(n) * C::kMeasure; }

double bus(const std::vector<Role>& roles, Role role, std::size_t n) {
    const auto stems = static_cast<double>(std::count(roles.begin(), roles.end(), role));
    return stems > 0 ? frames(n) * (stems * C::kPlace + C::kScale) : 0.0;
}

double all_stems(const std::vector<Role>& roles, std::size_t n) {
    return frames(n) * (static_cast<double>(roles.size()) * C::kPlace + C::kScale);
}

double loudness(std::size_t n) { return frames(n) * C::kLoudness; }
double speech(std::size_t n) { return frames(n) * C::kSpeech; }
double scale(std::size_t n) { return frames(n) * C::kScale; }

} // namespace steps

loudness::Levels measured_levels(const loudness::Channels& mix, const WorkFn& work) {
    return loudness::measure_levels(mix, [&work](std::size_t frames) { work.did(steps::measure(frames)); });
}

double planned_work(const MasterSpec& spec, const std::vector<Role>& roles, std::size_t n) {
    const bool ducks = spec.ducking && has(roles, Role::Dialogue) && has(roles, Role::Music);
    double units = steps::measure(n);
    bool heard = false;
    if (spec.balance && (spec.balance->music_vs_dialogue_lu || spec.balance->sfx_vs_dialogue_lu)) {
        units += steps::bus(roles, Role::Dialogue, n);
        if (has(roles, Role::Dialogue)) {
            units += steps::loudness(n);
            heard = ducks;
            if (heard)
                units += steps::speech(n);
        }
        for (const auto& [offset, role] : {std::pair{spec.balance->music_vs_dialogue_lu, Role::Music},
                                           std::pair{spec.balance->sfx_vs_dialogue_lu, Role::Sfx}})
            if (offset && has(roles, role))
                units += steps::bus(roles, role, n) + steps::loudness(n);
    }
    if (ducks && !heard)
        units += steps::bus(roles, Role::Dialogue, n) + steps::speech(n);
    units += steps::all_stems(roles, n);
    if (spec.target_lufs)
        units += steps::loudness(n);
    units += spec.true_peak_ceiling_db ? frames(n) * C::kLimit : steps::scale(n);
    return units + steps::scale(n);
}

void LimiterWork::limited(std::size_t count) {
    while (n_ > 0 && seen_ + count > planned_) {
        work_.found(frames(n_) * C::kLimit);
        planned_ += n_;
    }
    seen_ += count;
    work_.did(frames(count) * C::kLimit);
}

} // namespace zuvo::master
