// The geometry that the ruler, the lanes and the playhead share: zoom,
// content width and the visible window, from the rendered interval, the
// zoom state and the width offered to the grid. x = 0 is the interval start.
#pragma once

#include <cstdint>
#include <optional>

#include "base/samples.h"

namespace zuvo::app {

struct TimelineInterval {
    SamplePos start = 0;
    SampleCount samples = 0;
};

struct TimelineInputs {
    std::optional<TimelineInterval> interval; // the report's, else the peak table's
    bool fit = true;
    double pixelsPerSecond = 120;
    double scrollX = 0; // the stored horizontal scroll offset
    bool staticRender = false;
    double width = 0; // W, offered to the grid
};

struct TimelineGeometry {
    static constexpr double kHeaderW = 244;
    static constexpr double kRowGap = 6;
    static constexpr double kRulerH = 26;
    static constexpr double kLead = 10;    // before the header column
    static constexpr double kLanePad = 10; // each side of the lanes
    static constexpr double kGridPadV = 8; // above and below the grid
    static constexpr double kMinAvail = 200;
    static constexpr double kMinContent = 200;
    // Low enough that fit shows a day's project whole at the opening size.
    static constexpr double kMinFitPps = 0.01;
    static constexpr double kMaxPps = 192000; // the manual zoom's top, also fit's
    // Widgets and scroll bars count in int: content never grows past this.
    static constexpr double kMaxContent = 2.0e9;

    SamplePos istart = 0;
    SampleCount samples = 0;
    bool hasInterval = false;
    double dur = 60;
    double avail = 0;
    double pps = 0;
    double contentW = 0;
    double visW = 0;
    double visX = 0;

    static TimelineGeometry compute(const TimelineInputs& in);
    // The lane x of a timeline sample, and the sample under a lane x (≥ 0).
    double xOf(SamplePos sample) const;
    SamplePos seekSample(double x) const;
};

} // namespace zuvo::app
