// Keeping the picture in step: the thresholds, the hysteresis, the holds
// before and after the video, the warm-up, the learned lead and one seek in
// flight, on a fake player and a fake clock.
#include <cmath>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "media/playback/clock.h"
#include "shell/core/settings.h"
#include "video/monitor/tests/fakes.h"
#include "video/monitor/video_monitor.h"

namespace zuvo::app {
namespace {

using test::FakeBackend;
using test::FakePlayer;

// Positions and offsets are in samples at 48000 a second, so 2 * kRate is 2 s on the timeline.
constexpr std::int64_t kRate = 48000;

// The resync callback only counts here and does not call sync(). Corrections therefore happen just
// where a test calls sync() itself, and each can be checked alone.
class Sync : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QFile video(dir.filePath("clip.mp4"));
        ASSERT_TRUE(video.open(QIODevice::WriteOnly));
        monitor.resync = [this] { ++resyncCalls; };
        monitor.onChange = [this] { ++saves; };
    }
    // A ready 10 s, 25 fps video at `offset`.
    void ready(std::int64_t offset = 0, double fps = 25, double duration = 10) {
        backend.facts.fps = fps;
        backend.facts.duration = duration;
        monitor.load(QUrl::fromLocalFile(dir.filePath("clip.mp4")), offset);
        // Ready alone is not enough: a resync arriving after the counters are cleared would spoil
        // a test's counts.
        ASSERT_TRUE(test::waitFor([&] { return monitor.state() == VideoState::ready() && resyncCalls > 0; }));
        saves = resyncCalls = 0;
    }
    FakePlayer& player() { return backend.fakePlayer; }

    QTemporaryDir dir;
    Settings settings{dir.filePath("settings.ini")};
    FakeClock clock;
    FakeBackend backend;
    VideoMonitor monitor{backend, clock, settings};
    int resyncCalls = 0;
    int saves = 0;
};

// Drift is picture time minus transport time, positive when the picture is ahead. At 25 fps a
// frame is 40 ms, so a running picture seeks beyond 60 ms; up to that it is steered by 5 % of the
// rate. Correction begins between 15 and 25 ms and ends between 7 and 5 ms, the gap keeping the
// rate from flipping on small changes.
TEST_F(Sync, RunningPictureIsCorrectedByRateWithHysteresisAndSeeksBeyondOneAndAHalfFrames) {
    // Times at 0 keep the boundary cases exact in binary.
    struct Row {
        const char* name;
        double picture; // player time with the transport at 0 s
        float rate;
        float expectRate;
        bool expectSeek;
    };
    const Row rows[] = {
        {"15 ms ahead stays", 0.015, 1.0f, 1.0f, false},
        {"25 ms ahead slows", 0.025, 1.0f, 0.95f, false},
        {"25 ms behind speeds up", -0.025, 1.0f, 1.05f, false},
        {"10 ms ahead keeps the corrected rate", 0.010, 0.95f, 0.95f, false},
        {"7 ms behind keeps the corrected rate", -0.007, 1.05f, 1.05f, false},
        {"5 ms ahead returns to normal", 0.005, 0.95f, 1.0f, false},
        {"60 ms is still a rate case", 0.060, 1.0f, 0.95f, false},
        {"61 ms seeks", 0.061, 1.0f, 1.0f, true},
    };
    // One monitor serves all rows, and each row sets the time and rate it starts from. The seeking
    // row comes last, so a lead changed by its completion cannot affect another row's expected
    // target.
    ready();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        player().time = row.picture;
        player().rateValue = row.rate;
        player().seeks.clear();
        const int resyncsBefore = monitor.resyncs();
        monitor.sync(0, true, false);
        EXPECT_FLOAT_EQ(player().rate(), row.expectRate);
        ASSERT_EQ(player().seeks.size(), row.expectSeek ? 1u : 0u);
        if (row.expectSeek) {
            EXPECT_DOUBLE_EQ(player().seeks[0].target, 0 + 0.04 / 2); // t + lead / 2
            EXPECT_EQ(monitor.resyncs(), resyncsBefore + 1);
            player().finishSeek();
        }
        // Still the drift measured by sync(), even after finishSeek() has moved the picture.
        EXPECT_NEAR(monitor.lastDriftMs(), row.picture * 1000, 1e-9);
    }
    EXPECT_FLOAT_EQ(monitor.rateMin(), 0.95f);
    EXPECT_FLOAT_EQ(monitor.rateMax(), 1.05f);
}

TEST_F(Sync, PausedPictureMovesBeyondHalfAFrameOrWhenForced) {
    struct Row {
        const char* name;
        double fps;
        double picture;
        bool force;
        bool expectSeek;
    };
    // Half a frame at 25 fps is 20 ms: exactly that stays, 21 ms moves. With fps 0 the limit is
    // 0.5 s, as if a frame lasted one second.
    const Row rows[] = {
        {"20 ms stays", 25, 0.02, false, false},         {"21 ms seeks", 25, 0.021, false, true},
        {"forced at 0 seeks", 25, 0.0, true, true},      {"no rate: half a second stays", 0, 0.5, false, false},
        {"no rate: 0.51 s seeks", 0, 0.51, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ready(0, row.fps);
        player().time = row.picture;
        player().rateValue = 1.0f;
        monitor.sync(0, false, row.force);
        EXPECT_EQ(player().rate(), 0.0f) << "a stopped transport pauses the picture";
        ASSERT_EQ(player().seeks.size(), row.expectSeek ? 1u : 0u);
        if (row.expectSeek) {
            EXPECT_EQ(player().seeks[0].target, 0.0);
        }
        while (!player().seeks.empty()) player().finishSeek();
    }
}

TEST_F(Sync, HoldsTheFirstFrameBeforeAndTheLastAfterTheVideo) {
    ready(kRate); // the video starts one second into the timeline
    player().time = 1.0;
    player().rateValue = 1.0f;
    // 0.5 s on the timeline is half a second before the video's start at 1 s, so the hold goes to
    // media time 0.
    monitor.sync(kRate / 2, true, false);
    EXPECT_EQ(monitor.outside(), VideoOutside::Before);
    EXPECT_FALSE(monitor.wantPlay());
    EXPECT_EQ(player().rate(), 0.0f);
    ASSERT_EQ(player().seeks.size(), 1u);
    EXPECT_EQ(player().seeks[0].target, 0.0);
    player().finishSeek();
    EXPECT_EQ(player().rate(), 0.0f) << "a hold does not start the picture";

    // 12 s on the timeline minus the 1 s offset is 11 s of media time.
    monitor.sync(kRate + 11 * kRate, true, false); // past the end of 10 s
    EXPECT_EQ(monitor.outside(), VideoOutside::After);
    ASSERT_EQ(player().seeks.size(), 1u);
    // The last frame starts one frame before the end: 10 − 1/25 = 9.96 s.
    EXPECT_NEAR(player().seeks[0].target, 9.96, 1e-12);
    player().finishSeek();
    EXPECT_EQ(player().rate(), 0.0f);

    monitor.sync(kRate + 2 * kRate, false, false);
    EXPECT_EQ(monitor.outside(), VideoOutside::Inside);

    ready(0, 25, 0); // no known duration: never after
    monitor.sync(3600 * kRate, true, false);
    EXPECT_EQ(monitor.outside(), VideoOutside::Inside);
    EXPECT_TRUE(monitor.wantPlay());
}

// The first sync of a playback seeks to t + lead (0.04 s on a new monitor);
// the completion starts the picture and learns the lead from the seek's time.
class StartOfPlayback : public Sync {
protected:
    void check(double seekSeconds, double expectLead) {
        ready();
        monitor.resetStats();
        // The fake still stands at 0 with the transport at 2 s, so starting needs a seek.
        monitor.sync(2 * kRate, true, false);
        ASSERT_EQ(player().seeks.size(), 1u);
        EXPECT_NEAR(player().seeks[0].target, 2.04, 1e-12) << "t + lead";
        EXPECT_TRUE(monitor.seeking());
        monitor.sync(2 * kRate, true, false);
        EXPECT_EQ(player().seeks.size(), 1u) << "a stopped player waits for its running seek";
        clock.advanceMs(seekSeconds * 1000);
        player().finishSeek();
        EXPECT_FALSE(monitor.seeking());
        EXPECT_EQ(player().rate(), 1.0f);
        EXPECT_NEAR(monitor.lead(), expectLead, 1e-9);
        EXPECT_NEAR(monitor.seekLatencyMs(), seekSeconds * 1000, 1e-6);
        EXPECT_EQ(resyncCalls, 1);
        // A paused seek (no request time) leaves lead and latency alone.
        monitor.sync(3 * kRate, false, true);
        // Long enough to change both values if a seek made while paused were measured.
        clock.advanceMs(300);
        player().finishSeek();
        EXPECT_NEAR(monitor.lead(), expectLead, 1e-9);
        EXPECT_NEAR(monitor.seekLatencyMs(), seekSeconds * 1000, 1e-6);
        monitor.resetStats();
        EXPECT_NEAR(monitor.lead(), expectLead, 1e-9) << "kept by resetStats";
        EXPECT_NEAR(monitor.seekLatencyMs(), seekSeconds * 1000, 1e-6);
    }
};

// The midpoint of the old 0.04 s and 0.6 s would be 0.32 s, above the expected 0.25 s.
TEST_F(StartOfPlayback, ASlowSeekRaisesTheLeadToItsCap) { check(0.6, 0.25); }
// 0.03 s lies midway between the old 0.04 s and the measured 0.02 s.
TEST_F(StartOfPlayback, AFastSeekLowersTheLead) { check(0.02, 0.03); }

TEST_F(Sync, OneSeekInFlightAPendingOneDoesNotStartThePicture) {
    ready();
    monitor.sync(kRate, false, true);
    // While the seek to 1 s runs, this request and the next one do not reach the player; the
    // monitor only shows that one is pending.
    monitor.sync(2 * kRate, true, true);
    monitor.sync(3 * kRate, false, true);
    ASSERT_EQ(player().seeks.size(), 1u);
    EXPECT_TRUE(monitor.pendingSeek());
    monitor.sync(3 * kRate, true, false); // wants playback while the seek runs
    player().finishSeek();
    EXPECT_FALSE(monitor.pendingSeek());
    EXPECT_EQ(player().rate(), 0.0f) << "the pending target is not used";
    // The completion asks for a resync instead of seeking to the pending target, leaving the next
    // move to the sync() that follows.
    EXPECT_EQ(resyncCalls, 1);
    EXPECT_TRUE(player().seeks.empty());
}

TEST_F(Sync, WarmUpCountsNinetyRunningTicksAndAStopStartsItAgain) {
    ready();
    player().rateValue = 1.0f;
    auto tick = [&](double drift) {
        // The transport stays at 2 s and the picture is placed around it, so drift is the exact
        // error measured. The drifts used here stay under the correction threshold, keeping the
        // rate at 1.
        player().time = 2.0 + drift;
        monitor.sync(2 * kRate, true, false);
    };
    for (int i = 0; i < 90; ++i) tick(0.010);
    EXPECT_EQ(monitor.warm(), 90);
    EXPECT_EQ(monitor.driftN(), 0);
    // The first measured ticks: the maximum is 12 ms, and the sum keeps signs, 12 − 4 = 8 ms.
    tick(0.012);
    tick(-0.004);
    EXPECT_EQ(monitor.driftN(), 2);
    EXPECT_NEAR(monitor.maxDriftMs(), 12, 1e-9);
    EXPECT_NEAR(monitor.driftSumMs(), 8, 1e-9);

    monitor.sync(2 * kRate, false, false);
    EXPECT_EQ(monitor.warm(), 0);
    // The stop set the fake's rate to 0; without this the next tick would meet a stopped picture.
    player().rateValue = 1.0f;
    tick(0.015);
    EXPECT_EQ(monitor.driftN(), 2);

    const double lead = monitor.lead();
    monitor.resetStats();
    EXPECT_EQ(monitor.driftN(), 0);
    EXPECT_EQ(monitor.maxDriftMs(), 0);
    EXPECT_EQ(monitor.warm(), 0);
    EXPECT_EQ(monitor.lead(), lead);
}

TEST_F(Sync, NothingHappensWhileHiddenOrNotReady) {
    ready();
    monitor.setMode(VideoMode::Hidden);
    player().time = 5;
    player().rateValue = 0;
    monitor.sync(0, true, true);
    // 20 s lies past the 10 s video, yet the position is still reported as Inside, since sync()
    // changes nothing while hidden.
    monitor.sync(kRate * 20, true, true);
    EXPECT_TRUE(player().seeks.empty());
    EXPECT_EQ(monitor.outside(), VideoOutside::Inside);
    monitor.setMode(VideoMode::Docked);
    monitor.clear(false);
    monitor.sync(0, true, true);
    EXPECT_TRUE(player().seeks.empty());
}

TEST(VideoNudge, SamplesPerFrame) {
    struct Row {
        double fps;
        int frames;
        std::int64_t samples;
    };
    // 48000 / fps rounded to the nearest sample: 29.97 gives 1601.6, so 1602, and a negative step
    // mirrors it. fps 0 counts as one frame a second, hence 48000.
    const Row rows[] = {{23.976, 1, 2002}, {24, 1, 2000},   {25, 1, 1920},      {29.97, 1, 1602},
                        {30, 1, 1600},     {50, 1, 960},    {59.94, 1, 801},    {60, 1, 800},
                        {0, 1, 48000},     {25, -1, -1920}, {29.97, -1, -1602}, {1, 2, 96000}};
    for (const Row& row : rows)
        EXPECT_EQ(VideoMonitor::nudgeSamples(row.fps, row.frames), row.samples) << row.fps << " × " << row.frames;
}

TEST_F(Sync, OffsetChangesSaveResyncAndLogOnlyWhenTheyChangeSomething) {
    // No video is loaded, so there is no offset to move and nothing to save.
    monitor.nudge(1);
    EXPECT_FALSE(monitor.ref());
    EXPECT_EQ(saves, 0);
    ready();
    const qint64 at = test::logSize();
    monitor.setOffset(0);
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(resyncCalls, 0);
    monitor.nudge(1);
    EXPECT_EQ(monitor.offsetSamples(), 1920);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(resyncCalls, 1);
    const QStringList lines = test::logLinesSince(at);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith("decalaj 1920 eșantioane (40.0 ms)")) << lines[0].toStdString();
}

} // namespace
} // namespace zuvo::app
