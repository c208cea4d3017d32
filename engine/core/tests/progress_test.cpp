#include "core/progress.h"

#include "core/work_calibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace zuvo {
namespace {

TEST(Progress, Lines) {
    EXPECT_EQ(progress_line(ProgressStarted{3}), R"({"event":"started","tracks":3})");
    EXPECT_EQ(progress_line(ProgressTrack{0, "d1", "resample"}),
              R"({"event":"track","index":0,"id":"d1","phase":"resample"})");
    EXPECT_EQ(progress_line(ProgressTrack{2, "m\"ș", "master"}),
              R"({"event":"track","index":2,"id":"m\"ș","phase":"master"})");
    EXPECT_EQ(progress_line(ProgressWork{42}), R"({"event":"progress","percent":42})");
    EXPECT_EQ(progress_line(ProgressFinished{960000}), R"({"event":"finished","samples":960000})");
}

// The percents follow the work done, the first work told telling 0; once
// planned again, and when work is found, what is left of the percents goes
// to the work left; the figures never stand still while work is done by a
// percent or more, never step back, stay under 100 until the end and pass
// every other event on in order. The clock stands: each kind takes what its
// cost says.
TEST(RenderMeter, SharesThePercentsOutOverTheWorkLeft) {
    std::vector<std::string> lines;
    RenderMeter meter([&](const Progress& p) { lines.push_back(progress_line(p)); }, WorkCosts{}, [] { return 0.0; });
    meter.replan(Work(WorkKind::Load, 100.0));
    const WorkFn work = meter.work();
    const auto load = [](double units) { return Work(WorkKind::Load, units); };
    struct Step {
        const char* why;
        std::function<void()> act;
        std::vector<std::string> told;
    };
    const auto percent = [](int n) { return R"({"event":"progress","percent":)" + std::to_string(n) + "}"; };
    const Step steps[] = {
        {"the work begins", [&] { work.did(Work()); }, {percent(0)}},
        {"a track's phase goes on", [&] { meter.tell(ProgressTrack{0, "a", "read"}); },
         {R"({"event":"track","index":0,"id":"a","phase":"read"})"}},
        {"15 of 100 units", [&] { work.did(load(15.0)); }, {percent(15)}},
        {"less than a percent more tells nothing", [&] { work.did(load(0.5)); }, {}},
        {"30 of them", [&] { work.did(load(14.5)); }, {percent(30)}},
        {"planned again: 10 units left", [&] { meter.replan(load(10.0)); }, {}},
        {"half of them", [&] { work.did(load(5.0)); }, {percent(65)}},
        {"another pass found", [&] { work.found(load(10.0)); }, {}},
        {"a third of what is left", [&] { work.did(load(5.0)); }, {percent(76)}},
        {"more than planned", [&] { work.did(load(100.0)); }, {percent(99)}},
        {"the end", [&] { meter.finish(); }, {percent(100)}},
        {"finished goes on", [&] { meter.tell(ProgressFinished{10}); }, {R"({"event":"finished","samples":10})"}},
    };
    for (const Step& s : steps) {
        lines.clear();
        s.act();
        EXPECT_EQ(lines, s.told) << s.why;
    }
}

// How a simulated render's percents followed its time: the largest
// distance in points between the percent shown and the share of the time
// passed, and the longest stand-still in percent of the time.
struct Followed {
    double worst = 0.0;
    double still = 0.0;
};

// A machine on which one kind of work takes `slower` times what its weight
// says, as on another processor, and every kind `slowed` times from
// `from` seconds on, as under a load begun there.
struct Machine {
    WorkKind kind = WorkKind::Load;
    double slower = 1.0;
    double from = 1e300;
    double slowed = 1.0;
};

// Runs `pieces` one after another, each told in 200 steps, against a clock
// that stands for the machine's time, moved by each step as it is told.
Followed follow(const std::vector<std::pair<WorkKind, double>>& pieces, const Machine& machine,
                const WorkCosts& costs) {
    const WorkCosts w;
    constexpr int kSteps = 200;
    // The loading is told in its own units, the weights' nanoseconds.
    const auto seconds = [&](WorkKind k, double amount, double at) {
        return amount * w.of(k) * 1e-9 * (k == machine.kind ? machine.slower : 1.0) *
               (at >= machine.from ? machine.slowed : 1.0);
    };
    Work planned;
    double total = 0.0;
    for (const auto& [k, amount] : pieces) {
        planned += Work(k, amount);
        for (int step = 0; step < kSteps; ++step)
            total += seconds(k, amount / kSteps, total);
    }
    double now = 0.0, shown = 0.0, since = 0.0;
    Followed f;
    const auto judge = [&](double percent) {
        const double time = 100.0 * now / total;
        if (std::abs(percent - time) > std::abs(f.worst))
            f.worst = percent - time;
    };
    const auto moved = [&] {
        f.still = std::max(f.still, 100.0 * (now - since) / total);
        since = now;
    };
    RenderMeter meter(
        [&](const Progress& p) {
            if (const auto* work = std::get_if<ProgressWork>(&p)) {
                judge(shown);
                if (static_cast<double>(work->percent) > shown)
                    moved();
                shown = static_cast<double>(work->percent);
                judge(shown);
            }
        },
        costs, [&] { return now; });
    meter.replan(planned);
    const WorkFn work = meter.work();
    work.did(Work());
    for (const auto& [k, amount] : pieces) {
        for (int step = 0; step < kSteps; ++step) {
            now += seconds(k, amount / kSteps, now);
            work.did(k, amount / kSteps);
        }
    }
    meter.finish();
    judge(shown);
    moved();
    return f;
}

constexpr double kFrames = 600.0 * 48000.0;

// A render shaped as a 10-minute stereo dialogue track with a high-pass and
// a 10-minute stereo music track at 44.1 kHz, its mix in memory: its
// loading on two workers, the placing, the measurement of the mix.
std::vector<std::pair<WorkKind, double>> measured_mix() {
    const WorkCosts w;
    // The music's loading, the longer of the two side by side.
    const double loading = kFrames * 2.0 * (w.read + w.convert + w.keep);
    return {{WorkKind::Load, loading},
            {WorkKind::Fresh, kFrames},
            {WorkKind::Place, 2.0 * kFrames},
            {WorkKind::Scale, kFrames},
            {WorkKind::Measure, kFrames}};
}

double largest_distance(WorkKind kind, double slower, const WorkCosts& costs) {
    return follow(measured_mix(), {kind, slower}, costs).worst;
}

// Where a kind of work costs several times what its weight says, the bar
// follows the time all the same: a kind the kernels' timing sees is counted
// at its cost here from the start (the measurement's true-peak interpolator
// six times slower, timed so); a kind it does not see is corrected by its
// own timing as it runs (the loading, the denoiser's, four times slower).
// Left as weighed, the slower measurement would leave the bar far ahead.
TEST(RenderMeter, FollowsTheTimeWhereAKindCostsMoreThanItsWeight) {
    KernelTimes slow_peaks = kWeighedKernels;
    slow_peaks.true_peak *= 6.0;
    struct Case {
        const char* why;
        WorkKind kind;
        double slower;
        WorkCosts costs;
        double within; // points
    };
    const Case cases[] = {
        {"as weighed", WorkKind::Measure, 1.0, WorkCosts{}, 2.0},
        {"the measurement six times slower, the kernels timed", WorkKind::Measure, 6.0, costs_for(slow_peaks), 2.0},
        {"the loading four times slower", WorkKind::Load, 4.0, WorkCosts{}, 10.0},
        {"the loading a quarter of its weight", WorkKind::Load, 0.25, WorkCosts{}, 10.0},
    };
    for (const Case& c : cases)
        EXPECT_LE(std::abs(largest_distance(c.kind, c.slower, c.costs)), c.within) << c.why;
    EXPECT_GT(largest_distance(WorkKind::Measure, 6.0, WorkCosts{}), 15.0);
}

// The same two tracks with the master bus and their stems: measured, the
// ducking, two passes of the limiter, the mix and the stems written with
// their figures. On a machine slowed k times from half-way through (a load
// begun on its processors) the bar slows at once with the work: it stands
// no further ahead than the share of the work done then against the share
// of the time passed, 50 - 100 / (1 + k) points, the least any count of
// the work can show, and it never stands still for long.
TEST(RenderMeter, SlowsAtOnceWithAMachineSlowedHalfWay) {
    std::vector<std::pair<WorkKind, double>> pieces = measured_mix();
    pieces.insert(pieces.end(), {{WorkKind::Speech, kFrames},
                                 {WorkKind::Limit, kFrames},
                                 {WorkKind::Scale, kFrames},
                                 {WorkKind::Limit, kFrames},
                                 {WorkKind::Write, 3.0 * kFrames},
                                 {WorkKind::Remake, 2.0 * kFrames},
                                 {WorkKind::Gains, 2.0 * kFrames},
                                 {WorkKind::Peaks, 3.0 * kFrames},
                                 {WorkKind::Wave, 2.0 * kFrames},
                                 {WorkKind::Release, 2.0 * kFrames}});
    const WorkCosts w;
    double quiet = 0.0;
    for (const auto& [k, amount] : pieces)
        quiet += amount * w.of(k) * 1e-9;
    for (const double k : {2.0, 3.0, 5.0}) {
        const Followed f = follow(pieces, {WorkKind::Load, 1.0, quiet / 2.0, k}, WorkCosts{});
        EXPECT_LE(f.worst, 50.0 - 100.0 / (1.0 + k) + 3.0) << k << " times slower";
        EXPECT_LE(f.still, 10.0) << k << " times slower";
    }
}

// The kernels' timing scales each weight by the kernel its steps spend
// their time in; the steps through memory and files, the denoiser, a
// track's and a file's own cost stay as measured.
TEST(WorkCalibration, ScalesEachWeightByItsKernel) {
    const WorkCosts weights;
    KernelTimes here = kWeighedKernels;
    here.true_peak *= 3.0;
    here.filters /= 2.0;
    const WorkCosts c = costs_for(here);
    EXPECT_DOUBLE_EQ(c.measure, 3.0 * weights.measure);
    EXPECT_DOUBLE_EQ(c.limit, 3.0 * weights.limit);
    EXPECT_DOUBLE_EQ(c.highpass, weights.highpass / 2.0);
    EXPECT_DOUBLE_EQ(c.convert, weights.convert / 2.0);
    EXPECT_DOUBLE_EQ(c.place, weights.place) << "through memory";
    EXPECT_DOUBLE_EQ(c.bus, weights.bus);
    EXPECT_DOUBLE_EQ(c.write, weights.write) << "through files";
    EXPECT_DOUBLE_EQ(c.read, weights.read);
    EXPECT_DOUBLE_EQ(c.entry_read, weights.entry_read);
    EXPECT_DOUBLE_EQ(c.clean, weights.clean);
    EXPECT_DOUBLE_EQ(c.track, weights.track);
    EXPECT_DOUBLE_EQ(c.file, weights.file);
    EXPECT_EQ(costs_for(kWeighedKernels), weights) << "the machine they were weighed on";
    KernelTimes far = kWeighedKernels;
    far.true_peak *= 20.0;
    EXPECT_DOUBLE_EQ(costs_for(far).limit, 8.0 * weights.limit) << "at most 8 times";
}

} // namespace
} // namespace zuvo
