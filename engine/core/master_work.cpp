#include "core/master_work.h"

#include "core/master_costs.h"

#include <algorithm>

namespace zuvo::master {

namespace {

using C = WorkCosts;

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
    const auto count = [&roles](Role role) { return static_cast<std::size_t>(std::count(roles.begin(), roles.end(), role)); };
    const BusShape shape{.dialogue = count(Role::Dialogue),
                         .music = count(Role::Music),
                         .sfx = count(Role::Sfx),
                         .tracks = roles.size(),
                         .balance_music = spec.balance && spec.balance->music_vs_dialogue_lu.has_value(),
                         .balance_sfx = spec.balance && spec.balance->sfx_vs_dialogue_lu.has_value(),
                         .ducking = spec.ducking.has_value(),
                         .target = spec.target_lufs.has_value(),
                         .limiter = spec.true_peak_ceiling_db.has_value()};
    return frames(n) * frame_work(shape);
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
