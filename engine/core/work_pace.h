#pragma once
// Work that runs side by side on a few threads, told as the wall time it
// takes: a plan of when each piece of it runs (WorkCurve), and the telling
// of what each piece has done as the wall time by which that much is done
// (PacedTelling).

#include "core/progress.h"

#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

namespace zuvo {

class WorkCurve {
public:
    // The pieces of work, each (the wall time it begins, its units), each
    // unit taking a unit of wall time.
    explicit WorkCurve(const std::vector<std::pair<double, double>>& pieces = {});
    // Pieces handed to `threads` threads in their order, each to the first
    // thread that comes free.
    static WorkCurve shared(const std::vector<double>& pieces, std::size_t threads);

    // The wall time the work takes.
    double units() const { return points_.back().second; }
    // The wall time by which `done` units of the pieces' work are done;
    // units() once all are.
    double wall(double done) const;

private:
    // Work done and wall time passed at each moment the number of pieces at
    // work changes, from (0, 0).
    std::vector<std::pair<double, double>> points_;
};

// Tells `told` the wall time by which the work its pieces have done is
// done, as work of `kind`, from begin() on and until stop(). Each piece is
// told its units as it goes, up to those planned for it. Safe from any
// thread.
class PacedTelling {
public:
    PacedTelling(const WorkCurve& curve, std::vector<double> planned, WorkFn told, WorkKind kind);

    // Told once, as none done yet.
    void begin();
    // Piece i has done `units` of its own in all.
    void reach(std::size_t i, double units);
    // Piece i is done.
    void finish(std::size_t i) { reach(i, planned_[i]); }
    void stop();

private:
    std::mutex lock_;
    const WorkCurve& curve_;
    std::vector<double> planned_, done_;
    double sum_ = 0.0, told_ = 0.0;
    bool begun_ = false, stopped_ = false;
    WorkFn tell_;
    WorkKind kind_;
};

} // namespace zuvo
