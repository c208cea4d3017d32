#include "core/progress.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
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
// every other event on in order.
TEST(RenderMeter, SharesThePercentsOutOverTheWorkLeft) {
    std::vector<std::string> lines;
    RenderMeter meter([&](const Progress& p) { lines.push_back(progress_line(p)); }, 100.0);
    const WorkFn work = meter.work();
    struct Step {
        const char* why;
        std::function<void()> act;
        std::vector<std::string> told;
    };
    const auto percent = [](int n) { return R"({"event":"progress","percent":)" + std::to_string(n) + "}"; };
    const Step steps[] = {
        {"the work begins", [&] { work.did(0.0); }, {percent(0)}},
        {"a track's phase goes on", [&] { meter.tell(ProgressTrack{0, "a", "read"}); },
         {R"({"event":"track","index":0,"id":"a","phase":"read"})"}},
        {"15 of 100 units", [&] { work.did(15.0); }, {percent(15)}},
        {"less than a percent more tells nothing", [&] { work.did(0.5); }, {}},
        {"30 of them", [&] { work.did(14.5); }, {percent(30)}},
        {"planned again: 10 units left", [&] { meter.replan(10.0); }, {}},
        {"half of them", [&] { work.did(5.0); }, {percent(65)}},
        {"another pass found", [&] { work.found(10.0); }, {}},
        {"a third of what is left", [&] { work.did(5.0); }, {percent(76)}},
        {"more than planned", [&] { work.did(100.0); }, {percent(99)}},
        {"the end", [&] { meter.finish(); }, {percent(100)}},
        {"finished goes on", [&] { meter.tell(ProgressFinished{10}); }, {R"({"event":"finished","samples":10})"}},
    };
    for (const Step& s : steps) {
        lines.clear();
        s.act();
        EXPECT_EQ(lines, s.told) << s.why;
    }
}

} // namespace
} // namespace zuvo
