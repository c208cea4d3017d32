/*
 * Derives one set of numbers for the timeline from its inputs, and maps between samples and x with
 * it. compute settles duration, then zoom, then content width, then the visible window; each step
 * reads the one before, so their order is fixed. A missing or empty interval still gives a
 * drawable 60 s grid.
 */
#include "views/timeline/timeline_geometry.h"

#include <algorithm>
#include <cmath>

#include "base/samples.h"

namespace zuvo::app {

TimelineGeometry TimelineGeometry::compute(const TimelineInputs& in) {
    TimelineGeometry g;
    if (in.interval) {
        g.istart = in.interval->start;
        g.samples = in.interval->samples;
    }
    g.hasInterval = g.samples >= 1;
    g.dur = g.hasInterval ? double(g.samples) / kProjectRateHz : 60;
    g.avail = std::max(in.width - kHeaderW - 24, kMinAvail);
    if (in.fit) g.pps = std::min(std::max(g.avail / g.dur, kMinFitPps), kMaxPps);
    else g.pps = in.pixelsPerSecond;
    // The negated test also catches NaN, which compares false.
    if (!(g.pps > 0) || !std::isfinite(g.pps)) g.pps = 120;
    g.pps = std::min(g.pps, kMaxContent / g.dur);
    g.contentW = std::max(g.dur * g.pps, kMinContent);
    // Fit spans the width it has exactly, whatever dur × pps rounds to.
    if (in.fit && g.pps == g.avail / g.dur) g.contentW = std::max(g.avail, kMinContent);
    if (in.staticRender) {
        g.visW = g.contentW;
        g.visX = 0;
    } else {
        g.visW = std::min(g.avail + 20, g.contentW);
        const double scroll = std::isfinite(in.scrollX) ? in.scrollX : 0;
        g.visX = std::min(std::max(scroll, 0.0), std::max(g.contentW - g.visW, 0.0));
    }
    return g;
}

double TimelineGeometry::xOf(std::int64_t sample) const { return pps * double(sample - istart) / kProjectRateHz; }

std::int64_t TimelineGeometry::seekSample(double x) const {
    const double s = std::max(x, 0.0) / pps * kProjectRateHz;
    // Past int64 the cast would be undefined, hence the cap.
    return static_cast<std::int64_t>(std::trunc(std::min(s, 9.0e18)));
}

} // namespace zuvo::app
