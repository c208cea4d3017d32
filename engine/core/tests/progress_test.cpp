#include "core/progress.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace zuvo
