// How far a render's percent strays from the share of its time passed.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace zuvo::bench {

// A percent shown from a moment on (seconds).
struct Shown {
    double at = 0;
    double percent = 0;
};

// The figures a render showed between its start and its end; nothing is
// shown (0) before the first.
struct ShownRun {
    std::string what;
    double start = 0, end = 0;
    std::vector<Shown> shown;
};

// What a row may show at most: its largest distance in points, and its
// longest stand-still in percent of the render's time.
inline constexpr double kMostPoints = 25;
inline constexpr double kMostStill = 15;

// The largest distance in points between the percent shown and the share
// of the time passed (percent - 100 * elapsed / total), judged just before
// and just after each figure and at the end, and where it was; and the
// longest stand-still, the time between a figure and the next that grows
// (from the start, to the end), in percent of the render's time, and the
// figure it stood at.
struct Distance {
    double points = 0;
    double shown = 0;
    double time = 0;
    double still = 0;
    double stood = 0;

    bool beyond() const { return std::abs(points) > kMostPoints || still > kMostStill; }
};

inline Distance largestDistance(const ShownRun& run) {
    const double total = run.end - run.start;
    Distance worst;
    double before = 0, since = run.start;
    const auto judge = [&](double at, double percent) {
        const double time = total > 0 ? 100 * (at - run.start) / total : 100;
        if (std::abs(percent - time) > std::abs(worst.points)) {
            worst.points = percent - time;
            worst.shown = percent;
            worst.time = time;
        }
    };
    const auto moved = [&](double at) {
        const double still = total > 0 ? 100 * (at - since) / total : 0;
        if (still > worst.still) {
            worst.still = still;
            worst.stood = before;
        }
        since = at;
    };
    for (const Shown& s : run.shown) {
        judge(s.at, before);
        judge(s.at, s.percent);
        if (s.percent > before) moved(s.at);
        before = s.percent;
    }
    judge(run.end, before);
    moved(run.end);
    return worst;
}

// One line of the table: the case, its seconds, its figures, its largest
// distance and its longest stand-still, marked when beyond what a row may
// show.
inline Distance printRun(const ShownRun& run) {
    const Distance d = largestDistance(run);
    std::printf("  %-72s %7.2f s %5zu  %+5.0f  (%3.0f %% shown at %3.0f %% of the time)  %3.0f %% at %3.0f %%%s\n",
                run.what.c_str(), run.end - run.start, run.shown.size(), d.points, d.shown, d.time, d.still, d.stood,
                d.beyond() ? "  BEYOND" : "");
    std::fflush(stdout);
    return d;
}

inline void printHeading(const char* title) {
    std::printf("%s\n  %-72s %9s %5s  %5s  %30s  %s\n", title, "case", "seconds", "figs", "worst", "", "stand-still");
}

} // namespace zuvo::bench
