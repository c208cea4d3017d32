// The video check's figures and texts, and the frame tap it measures with.
#include <gtest/gtest.h>

#include <thread>

#include "checks/video_monitor_check.h"
#include "media/playback/clock.h"
#include "video/monitor/ffmpeg_player.h"
#include "video/monitor/frame_tap.h"
#include "video/monitor/video_monitor.h"

namespace zuvo::app::checks {
namespace {

// Checks three separate pieces the video check measures and reports with: the drift statistics,
// the texts for monitor states and places, and the tap that passes shown frames to another thread.
// The first two are plain function calls compared with fixed results. For the tap, the test calls
// the player's frame callback by hand, so serials, times and pixels are known beforehand and no
// video is opened.
TEST(VideoFigures, DriftStatisticsOfAbsoluteValues) {
    const DriftFigures none = driftFigures({});
    // Without samples the figures are -1, which cannot be taken for a drift because real figures
    // are absolute values.
    EXPECT_EQ(none.max, -1);
    EXPECT_EQ(none.p95, -1);
    EXPECT_EQ(none.median, -1);

    const DriftFigures one = driftFigures({-7});
    EXPECT_EQ(one.max, 7);
    EXPECT_EQ(one.p95, 7);
    EXPECT_EQ(one.median, 7);

    // 20 samples -1 … -20: p95 at index trunc(19 × 0.95) = 18, median at 10.
    std::vector<double> twenty;
    for (int i = 1; i <= 20; ++i) twenty.push_back(i % 2 ? -i : i);
    const DriftFigures f = driftFigures(twenty);
    EXPECT_EQ(f.max, 20);
    EXPECT_EQ(f.p95, 19);
    EXPECT_EQ(f.median, 11);
}

TEST(VideoFigures, StateAndPlaceTexts) {
    EXPECT_EQ(stateText(VideoState::ready()), "ready");
    EXPECT_EQ(stateText(VideoState::missing()), "missing");
    EXPECT_EQ(stateText(VideoState::loading()), "loading");
    EXPECT_EQ(stateText(VideoState::none()), "none");
    EXPECT_EQ(stateText(VideoState::unsupported(K::videoNotPlayable)), "unsupported(videoNotPlayable)");
    EXPECT_EQ(outsideText(VideoOutside::Before), "before");
    EXPECT_EQ(outsideText(VideoOutside::After), "after");
    EXPECT_EQ(outsideText(VideoOutside::Inside), "inside");
}

TEST(FrameTap, AnotherThreadSeesEachNewestFrameOnceAndTheHookIsHandedBack) {
    FakeClock clock;
    FfmpegPlayer player(clock);
    int earlier = 0;
    player.onFrameShown = [&earlier](const QImage&, double, std::int64_t) { ++earlier; };
    auto tap = std::make_shared<FrameTap>();
    QImage white(16, 16, QImage::Format_RGB32);
    white.fill(Qt::white);
    {
        // The hook takes over onFrameShown but still calls the counter set above, and puts it back
        // when this block ends.
        FrameTapHook hook(player, tap);
        player.onFrameShown(white, 0.52, 1'000'000);
        player.onFrameShown(white, 0.56, 2'000'000);
        std::optional<FrameTap::Frame> seen;
        std::thread reader([&] {
            seen = tap->newerThan(0);
            if (seen) {
                // Asking again with the serial just received gives nothing until another frame is
                // shown, so a polling thread does not handle one frame twice.
                EXPECT_FALSE(tap->newerThan(seen->serial));
            }
        });
        // Joining first makes it sound to read `seen` here, since the other thread writes it
        // without a lock.
        reader.join();
        ASSERT_TRUE(seen);
        // Both frames came before the reader asked, so it gets only the second; the tap does not
        // queue the one at 0.52 s.
        EXPECT_EQ(seen->serial, 2u);
        EXPECT_EQ(seen->mediaSeconds, 0.56);
        EXPECT_EQ(seen->shownNs, 2'000'000);
        EXPECT_EQ(seen->image.pixel(8, 8), qRgb(255, 255, 255));
    }
    EXPECT_EQ(earlier, 2); // the earlier hook kept getting the frames
    player.onFrameShown(white, 0.6, 3'000'000);
    EXPECT_EQ(earlier, 3);
    EXPECT_EQ(tap->newerThan(0)->serial, 2u); // and the tap no more
}

} // namespace
} // namespace zuvo::app::checks
