// The FFmpeg player and backend on videos made with the ffmpeg command line:
// the facts of opening, exact seeks, and a picture that keeps within a frame
// and a half of a transport moved by a fake clock.
#include <cmath>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "media/playback/clock.h"
#include "shell/core/settings.h"
#include "video/monitor/ffmpeg_backend.h"
#include "video/monitor/tests/fakes.h"
#include "video/monitor/tests/video_fixtures.h"
#include "video/monitor/video_monitor.h"

namespace zuvo::app {
namespace {

constexpr std::int64_t kPlayerRate = 48000;

class RealVideo : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // Loads `path` and waits for an end state; false on a timeout.
    bool open(const QString& path) {
        monitor.load(QUrl::fromLocalFile(path), 0);
        return test::waitFor([&] {
            const VideoState s = monitor.state();
            return !s.is(VideoState::Kind::Loading) && (!s.is(VideoState::Kind::Ready) || monitor.still());
        });
    }
    QTemporaryDir dir;
    Settings settings{dir.filePath("settings.ini")};
    FakeClock clock;
    FfmpegBackend backend{clock};
    VideoMonitor monitor{backend, clock, settings};
};

TEST_F(RealVideo, ReadyLineGivesSizeRateDurationAndTheAudioStreamsOff) {
    const QString path = test::twoStreamClip();
    ASSERT_FALSE(path.isEmpty());
    const qint64 at = test::logSize();
    ASSERT_TRUE(open(path));
    ASSERT_EQ(monitor.state(), VideoState::ready());
    ASSERT_TRUE(test::waitFor([&] { return test::logLinesSince(at).join('\n').contains("gata:"); }));
    const QString line = test::logLinesSince(at).filter("gata:").value(0);
    EXPECT_TRUE(
        line.endsWith("gata: 1920×1080 25.000 fps 2.00 s; sunet: isMuted=true volum=0.0 piste audio dezactivate=2/2"))
        << line.toStdString();
    EXPECT_EQ(monitor.audioTracksDisabled().off, 2);
    EXPECT_EQ(monitor.audioTracksDisabled().total, 2);
    EXPECT_TRUE(monitor.hasAudioTrack());
    EXPECT_EQ(monitor.still()->size(), QSize(1280, 720)) << "at most 1280 on each side";
}

TEST_F(RealVideo, FactsOfTheFixtures) {
    struct Row {
        const char* name;
        QString path;
        VideoState state;
        double fps;
    };
    const Row rows[] = {
        {"rotated", test::rotatedClip(), VideoState::ready(), 25},
        {"29.97", test::ntscClip(), VideoState::ready(), 30000.0 / 1001},
        {"audio only", test::audioOnlyMp4(), VideoState::unsupported(K::videoNoTrack), 0},
        {"cover art", test::coverArtMp4(), VideoState::unsupported(K::videoNoTrack), 0},
        {"not a video", dir.filePath("settings.ini"), VideoState::unsupported(K::videoNotPlayable), 0},
    };
    settings.setText("x", "y"); // the settings file exists
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(row.path.isEmpty());
        ASSERT_TRUE(open(row.path));
        EXPECT_EQ(monitor.state(), row.state);
        if (row.state == VideoState::ready()) {
            EXPECT_NEAR(monitor.fps(), row.fps, 1e-6);
        }
    }
    ASSERT_TRUE(open(test::rotatedClip()));
    EXPECT_EQ(monitor.displaySize(), QSizeF(240, 320)) << "upright";
    EXPECT_EQ(monitor.still()->size(), QSize(240, 320));
}

TEST(FfmpegPlayer, ExactSeeksShowTheFrameThatCoversTheTarget) {
    const QString path = test::framesClip();
    ASSERT_FALSE(path.isEmpty());
    FakeClock clock;
    FfmpegPlayer player(clock);
    int ready = 0;
    player.setStatusHandler([&](int generation, bool ok, const QString&) {
        EXPECT_EQ(generation, 7);
        ready += ok ? 1 : -100;
    });
    player.open(path, 7);
    ASSERT_TRUE(test::waitFor([&] { return ready != 0; }));
    ASSERT_EQ(ready, 1);
    EXPECT_EQ(player.frameTime(), 0.0) << "the first frame";
    struct Row {
        double target;
        int frame;
    };
    // Forward, backward, on a frame's first instant, just before it. The
    // grey of frames 16 to 235 tells their number.
    for (const Row row :
         {Row{4.30, 107}, Row{4.34, 108}, Row{1.0, 25}, Row{0.999, 24}, Row{9.39, 234}, Row{2.52, 63}}) {
        bool done = false;
        player.seek(row.target, [&] { done = true; });
        ASSERT_TRUE(test::waitFor([&] { return done; }));
        EXPECT_EQ(test::frameNumberOf(player.frame().pixel(10, 10)), row.frame) << row.target;
        EXPECT_DOUBLE_EQ(player.currentTime(), row.target);
    }
    // A seek superseded by the next completes too; the last one's frame shows.
    int completed = 0;
    player.seek(8.0, [&] { ++completed; });
    player.seek(3.0, [&] { ++completed; });
    ASSERT_TRUE(test::waitFor([&] { return completed == 2; }));
    EXPECT_EQ(test::frameNumberOf(player.frame().pixel(10, 10)), 75);
    // Running: the presentation clock moves with the clock and the rate.
    player.setRate(1.0f);
    clock.advanceMs(400);
    EXPECT_NEAR(player.currentTime(), 3.4, 1e-9);
    player.setRate(1.05f);
    clock.advanceMs(1000);
    EXPECT_NEAR(player.currentTime(), 4.45, 1e-6); // the rate is a float
    ASSERT_TRUE(test::waitFor([&] {
        player.present();
        return test::frameNumberOf(player.frame().pixel(10, 10)) == 111;
    }));
    player.setRate(0);
    clock.advanceMs(1000);
    EXPECT_NEAR(player.currentTime(), 4.45, 1e-6) << "paused holds";
    EXPECT_EQ(player.audioTracksDisabled().total, 0);
}

TEST_F(RealVideo, PictureStaysWithinAFrameAndAHalfOfTheTransport) {
    const QString path = test::framesClip();
    ASSERT_FALSE(path.isEmpty());
    auto& player = backend.ffmpegPlayer();
    std::int64_t position = kPlayerRate; // the transport starts at 1 s
    monitor.resync = [&] { monitor.sync(position, true, false); };
    ASSERT_TRUE(open(path));
    ASSERT_EQ(monitor.state(), VideoState::ready());
    monitor.resetStats();
    monitor.sync(position, true, false);
    double worst = 0;
    for (int tick = 0; tick < 210; ++tick) {
        clock.advanceNs(1'000'000'000 / 30);
        position += kPlayerRate / 30;
        monitor.sync(position, true, false);
        const double t = double(position) / kPlayerRate;
        // The decoder runs in real time: give it the moment it needs.
        test::waitFor(
            [&] {
                player.present();
                return !monitor.seeking() && player.frameTime() + 0.04 > t - 0.02;
            },
            2000);
        if (tick < 90) continue;
        const int shown = test::frameNumberOf(player.frame().pixel(10, 10));
        worst = std::max(worst, std::abs(shown * 0.04 - t));
    }
    EXPECT_LE(worst, 1.5 * 0.04) << "seconds between the shown frame and the transport";
    // Every tick after the warm-up is measured; a resync can add a measurement of its own.
    EXPECT_GE(monitor.driftN(), 120);
}

} // namespace
} // namespace zuvo::app
