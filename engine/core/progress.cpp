/*
 * Turns progress events into JSON lines and works out a render's percents from the work told. Each
 * piece reported through the functions of work() first updates the measured time of its kinds,
 * then moves the percent by its share of the time still foretold. All public calls that use the
 * meter's state take one lock, and the private helpers expect it to be held already.
 */
#include "core/progress.h"

#include "core/json_writer.h"

#include <algorithm>
#include <chrono>

namespace zuvo {

std::string progress_line(const Progress& event) {
    JsonValue out = JsonValue::object();
    if (const auto* started = std::get_if<ProgressStarted>(&event)) {
        out.set("event", "started");
        out.set("tracks", started->tracks);
    } else if (const auto* track = std::get_if<ProgressTrack>(&event)) {
        out.set("event", "track");
        out.set("index", track->index);
        out.set("id", track->id);
        out.set("phase", track->phase);
    } else if (const auto* work = std::get_if<ProgressWork>(&event)) {
        out.set("event", "progress");
        out.set("percent", work->percent);
    } else if (const auto* finished = std::get_if<ProgressFinished>(&event)) {
        out.set("event", "finished");
        out.set("samples", finished->samples);
    } else if (const auto* planned = std::get_if<ProgressPlanned>(&event)) {
        out.set("event", "planned");
        out.set("seconds", planned->seconds);
        if (planned->original)
            out.set("original", *planned->original);
    }
    return to_json_compact(out);
}

namespace {

// The seconds a kind's own timing must add up to before it counts as much
// as what its cost says, and a unit of cost's.
constexpr double kSureSeconds = 0.1;
constexpr double kUnitSeconds = 1e-9;

// Only differences of this value are used, so where the clock starts does not matter.
double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

// last_ is set by calling clock_, so clock_ must stay declared before it in the class.
RenderMeter::RenderMeter(ProgressFn told, const WorkCosts& costs, Clock clock)
    : told_(std::move(told)), costs_(costs), clock_(clock ? std::move(clock) : Clock(steady_seconds)),
      last_(clock_()) {}

// The callback runs with lock_ held, here and in show(); calling the meter from inside it would
// deadlock.
void RenderMeter::tell(const Progress& event) {
    std::lock_guard guard(lock_);
    told_(event);
}

// Replaces the work left but keeps the timings and the percent reached, so a new plan changes only
// the steps to come.
void RenderMeter::replan(const Work& left) {
    std::lock_guard guard(lock_);
    left_ = Work();
    for (std::size_t k = 0; k < kWorkKinds; ++k)
        left_[WorkKind(k)] = std::max(left[WorkKind(k)], 0.0);
}

double RenderMeter::seconds_left() {
    std::lock_guard guard(lock_);
    return foretold();
}

// Both functions hold a pointer to the meter, which must outlive them.
WorkFn RenderMeter::work() {
    return {[this](const Work& work) { done(work); }, [this](const Work& work) { more(work); }};
}

void RenderMeter::done(const Work& work) {
    std::lock_guard guard(lock_);
    const double now = clock_();
    const double passed = std::max(now - last_, 0.0);
    last_ = now;
    // The time since the last work told went to this work, each kind by
    // its share of its cost.
    const double units = work.units(costs_);
    if (units > 0.0) {
        for (std::size_t k = 0; k < kWorkKinds; ++k) {
            const double amount = std::max(work[WorkKind(k)], 0.0);
            seconds_[k] += passed * amount * costs_.of(WorkKind(k)) / units;
            amounts_[k] += amount;
        }
    }
    // Taken before the work is subtracted, so that `took` is a share of it. At 40 percent with 10
    // seconds left, a piece worth 2.5 seconds moves the value by a quarter of the remaining 60, to
    // 55.
    const double left = foretold();
    double took = 0.0;
    for (std::size_t k = 0; k < kWorkKinds; ++k) {
        double& kind = left_[WorkKind(k)];
        // Work beyond the plan counts for nothing here, though it was timed above.
        const double amount = std::clamp(work[WorkKind(k)], 0.0, kind);
        took += amount * rate(k);
        kind -= amount;
    }
    if (left > 0.0)
        value_ += (100.0 - value_) * std::min(took / left, 1.0);
    show();
}

void RenderMeter::more(const Work& work) {
    std::lock_guard guard(lock_);
    for (std::size_t k = 0; k < kWorkKinds; ++k)
        left_[WorkKind(k)] += std::max(work[WorkKind(k)], 0.0);
}

void RenderMeter::finish() {
    std::lock_guard guard(lock_);
    finished_ = true;
    show();
}

double RenderMeter::rate(std::size_t k) const {
    const double said = costs_.of(WorkKind(k)) * kUnitSeconds;
    if (said <= 0.0)
        return amounts_[k] > 0.0 ? seconds_[k] / amounts_[k] : 0.0;
    // With nothing timed yet this is exactly `said`. At a cost of 1, after 0.1 seconds for 50
    // million units, it gives 0.2 / 150 million, about 1.33 ns, between the 1 ns said and the 2 ns
    // measured.
    return (seconds_[k] + kSureSeconds) / (amounts_[k] + kSureSeconds / said);
}

double RenderMeter::foretold() const {
    double seconds = 0.0;
    for (std::size_t k = 0; k < kWorkKinds; ++k)
        seconds += left_[WorkKind(k)] * rate(k);
    return seconds;
}

void RenderMeter::show() {
    if (!begun_) {
        begun_ = true;
        told_(ProgressWork{0});
    }
    // 100 is the end's alone: work beyond the plan stays under it.
    const double value = finished_ ? 100.0 : std::min(value_, 99.0);
    // Rounded down and told only when it grows, so small pieces of work stay silent.
    const auto percent = static_cast<std::uint64_t>(value);
    if (percent > percent_) {
        percent_ = percent;
        told_(ProgressWork{percent});
    }
}

} // namespace zuvo
