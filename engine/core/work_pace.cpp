/*
 * Turns work that overlaps on several threads into the wall time gone by. WorkCurve::shared gives
 * each piece a start, the constructor sums the pieces into points of work done and wall time, and
 * wall() reads between them. PacedTelling adds up what the pieces report, looks the sum up on the
 * curve and passes on just the growth since it last told.
 */
#include "core/work_pace.h"

#include <algorithm>
#include <functional>
#include <queue>

namespace zuvo {

// Pieces (0, 2) and (1, 2) give the points (0, 0), (1, 1), (3, 2), (4, 3): from 1 to 2 both run,
// so work grows twice as fast as time.
WorkCurve::WorkCurve(const std::vector<std::pair<double, double>>& pieces) {
    std::vector<std::pair<double, int>> changes; // +1 where a piece begins, -1 where it ends
    for (const auto& [from, units] : pieces) {
        if (units > 0.0) {
            changes.emplace_back(from, 1);
            changes.emplace_back(from + units, -1);
        }
    }
    std::sort(changes.begin(), changes.end());
    points_ = {{0.0, 0.0}};
    int at_work = 0;
    for (const auto& [when, change] : changes) {
        const auto [done, passed] = points_.back();
        if (when > passed)
            points_.emplace_back(done + (when - passed) * at_work, when);
        at_work += change;
    }
}

WorkCurve WorkCurve::shared(const std::vector<double>& pieces, std::size_t threads) {
    std::priority_queue<double, std::vector<double>, std::greater<>> free;
    for (std::size_t k = 0; k < std::max<std::size_t>(threads, 1); ++k)
        free.push(0.0);
    std::vector<std::pair<double, double>> runs;
    for (double units : pieces) {
        const double from = free.top();
        free.pop();
        runs.emplace_back(from, units);
        free.push(from + units);
    }
    return WorkCurve(runs);
}

double WorkCurve::wall(double done) const {
    // The first moment by which that much is done.
    const auto reached = std::lower_bound(points_.begin(), points_.end(), done,
                                          [](const auto& point, double d) { return point.first < d; });
    if (reached == points_.end())
        return units();
    if (reached == points_.begin())
        return reached->second;
    // The point before has less than `done` and this one at least as much, so w1 - w0 is above
    // zero even next to a gap where no piece runs.
    const auto& [w0, t0] = *(reached - 1);
    const auto& [w1, t1] = *reached;
    return t0 + (done - w0) * (t1 - t0) / (w1 - w0);
}

// Keeps a reference to the curve, which must outlive this.
PacedTelling::PacedTelling(const WorkCurve& curve, std::vector<double> planned, WorkFn told, WorkKind kind)
    : curve_(curve), planned_(std::move(planned)), done_(planned_.size(), 0.0), tell_(std::move(told)), kind_(kind) {}

void PacedTelling::begin() {
    std::lock_guard guard(lock_);
    if (!begun_ && !stopped_)
        tell_.did(kind_, 0.0);
    begun_ = true;
}

// `units` is a running total, so a repeated or smaller report changes nothing. Work reported
// before begin() is still summed, and goes out with the first growth after it.
void PacedTelling::reach(std::size_t i, double units) {
    std::lock_guard guard(lock_);
    const double more = std::min(units, planned_[i]) - done_[i];
    if (more <= 0.0)
        return;
    done_[i] += more;
    sum_ += more;
    const double wall = curve_.wall(sum_);
    if (begun_ && !stopped_ && wall > told_) {
        tell_.did(kind_, wall - told_);
        told_ = wall;
    }
}

void PacedTelling::stop() {
    std::lock_guard guard(lock_);
    stopped_ = true;
}

} // namespace zuvo
