// The timeline geometry as a table of cases.
#include <gtest/gtest.h>

#include "views/timeline/timeline_geometry.h"

namespace zuvo::app {
namespace {

TEST(TimelineGeometry, Table) {
    struct Case {
        // Printed with a failing check, so it has to tell one row of the loop from another.
        const char* name;
        TimelineInputs in;
        // Expected results, filled by position. The rows fit these rules: avail is width - 268 but
        // at least 200; visW is the smaller of contentW and avail + 20; visX is scrollX held
        // between 0 and contentW - visW. A static render instead has visW equal to contentW and
        // visX 0.
        double avail, pps, contentW, visW, visX;
    };
    // Start and length in samples, 48000 to the second. LL keeps the product in 64 bits: forty
    // hours is 6,912,000,000 samples, more than a 32-bit int holds.
    const TimelineInterval tenHours{0, 10LL * 3600 * 48000};
    // Fit divides avail by the seconds, then limits the scale: 732 / 144000 s is about 0.005 and
    // rises to 0.01, giving 1440 px, while ten samples would need 3,513,600 px/s and stop at
    // 192000. Their 40 px of content then widens to 200. With no interval given the length is 60
    // s, hence 732 / 60 = 12.2.
    const Case cases[] = {
        {"fit, no report, W 1000", {.width = 1000}, 732, 12.2, 732, 732, 0},
        {"narrow window keeps 200 of view", {.width = 300}, 200, 200.0 / 60, 200, 200, 0},
        {"ten hours fit 732 px", {.interval = tenHours, .width = 1000}, 732, 732.0 / 36000, 732, 732, 0},
        {"three hours fit the opening size",
         {.interval = TimelineInterval{0, 3LL * 3600 * 48000}, .width = 1100},
         832,
         832.0 / 10800,
         832,
         832,
         0},
        {"forty hours floor at 0.01 and scroll",
         {.interval = TimelineInterval{0, 40LL * 3600 * 48000}, .width = 1000},
         732,
         0.01,
         1440,
         752,
         0},
        {"manual 20 px/s over 5 s floors content at 200",
         {.interval = TimelineInterval{0, 5 * 48000}, .fit = false, .pixelsPerSecond = 20, .width = 1000},
         732,
         20,
         200,
         200,
         0},
        {"scroll clamped into the content",
         {.interval = TimelineInterval{0, 60 * 48000},
          .fit = false,
          .pixelsPerSecond = 100,
          .scrollX = 9000,
          .width = 1000},
         732,
         100,
         6000,
         752,
         6000 - 752},
        {"negative scroll reads 0",
         {.interval = TimelineInterval{0, 60 * 48000},
          .fit = false,
          .pixelsPerSecond = 100,
          .scrollX = -40,
          .width = 1000},
         732,
         100,
         6000,
         752,
         0},
        {"static render draws everything",
         {.interval = TimelineInterval{0, 60 * 48000},
          .fit = false,
          .pixelsPerSecond = 100,
          .scrollX = 500,
          .staticRender = true,
          .width = 1000},
         732,
         100,
         6000,
         6000,
         0},
        {"fit on a very short interval is capped at the manual top",
         {.interval = TimelineInterval{0, 10}, .width = 1000},
         732,
         192000,
         200,
         200,
         0},
    };
    for (const auto& c : cases) {
        const auto g = TimelineGeometry::compute(c.in);
        EXPECT_DOUBLE_EQ(g.avail, c.avail) << c.name;
        // The scale goes down to 0.01, so its tolerance is tighter than that of the pixel widths.
        EXPECT_NEAR(g.pps, c.pps, 1e-9) << c.name;
        EXPECT_NEAR(g.contentW, c.contentW, 1e-6) << c.name;
        EXPECT_NEAR(g.visW, c.visW, 1e-6) << c.name;
        EXPECT_NEAR(g.visX, c.visX, 1e-6) << c.name;
    }
}

TEST(TimelineGeometry, IntervalFromTheInputsAndSeekPositions) {
    auto g = TimelineGeometry::compute(
        {.interval = TimelineInterval{96000, 48000}, .fit = false, .pixelsPerSecond = 100, .width = 1000});
    EXPECT_TRUE(g.hasInterval);
    EXPECT_EQ(g.istart, 96000);
    EXPECT_DOUBLE_EQ(g.dur, 1);
    // xOf takes a position on the same scale as istart: 48000 samples past the start is one
    // second, 100 px.
    EXPECT_DOUBLE_EQ(g.xOf(96000 + 48000), 100);
    // The result counts from the start of the interval, without the 96000: 150.7 / 100 * 48000 =
    // 72336. It also passes the interval's 48000 samples, so there is no clamp at the far end.
    EXPECT_EQ(g.seekSample(150.7), 72336); // truncated toward zero
    // Left of the start would be -9600; it is held at 0.
    EXPECT_EQ(g.seekSample(-20), 0);
    // A length of zero counts as no interval even with a start of 5, and the 60 s default applies.
    g = TimelineGeometry::compute({.interval = TimelineInterval{5, 0}, .width = 1000});
    EXPECT_FALSE(g.hasInterval);
    EXPECT_DOUBLE_EQ(g.dur, 60);
    // Content stays within what widgets can count.
    g = TimelineGeometry::compute(
        {.interval = TimelineInterval{0, 20LL * 3600 * 48000}, .fit = false, .pixelsPerSecond = 192000, .width = 1000});
    // Unlimited, 72000 s at 192000 px/s would be 13,824,000,000 px.
    EXPECT_LE(g.contentW, TimelineGeometry::kMaxContent);
}

} // namespace
} // namespace zuvo::app
