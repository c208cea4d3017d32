// The sync probe's decisions fed recorded clock readings and frames.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "checks/sync_meter.h"

namespace zuvo::app::checks {
namespace {

// A 10 s clip at 25 fps shown from `fromS`, `lagS` behind the sound: the
// frame at each event and the one after it are bright, the rest black.
// The audio clock moves in 10 ms blocks; the meter polls it every 0.5 ms.
void playRecorded(SyncMeter& meter, double fromS, double lagS, double hostStart = 100) {
    const double end = 9.27;
    std::size_t frame = std::size_t(std::ceil(fromS * 25));
    for (double t = fromS; t < end; t += 0.0005) {
        const double host = hostStart + (t - fromS);
        const double clock = fromS + std::floor((t - fromS) / 0.01) * 0.01;
        meter.audio(host, clock, true);
        const double pts = double(frame) / 25;
        if (pts + lagS <= t) {
            bool bright = false;
            for (double e : kSyncEvents) bright = bright || (pts > e - 1e-9 && pts < e + 0.06);
            meter.frame(host, pts, bright ? 235 : 16);
            ++frame;
        }
    }
}

TEST(SyncMeter, RunsFromZeroAndFourFindEveryFlashOnceAndPairThemInOrder) {
    struct Case {
        const char* name;
        double from;
        int first;
        double lagS;
    };
    for (const Case& c : {Case{"from 0, in step", 0.0, 0, 0.0}, Case{"from 4, 30 ms late", 4.0, 2, 0.03}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(firstEvent(c.from), c.first);
        ProbeLog log;
        SyncMeter meter(log, c.first);
        playRecorded(meter, c.from, c.lagS);
        const SyncRows r = syncRows(log, c.first, c.from, runLabel("AAC", c.from));
        EXPECT_FALSE(r.error) << r.error->toStdString();
        ASSERT_EQ(r.rows.size(), std::size_t(5 - c.first));
        for (std::size_t i = 0; i < r.rows.size(); ++i) {
            const Json& row = r.rows[i];
            const int k = c.first + int(i);
            EXPECT_EQ(row["eveniment"], k);
            EXPECT_EQ(row["t_impuls_s"], kSyncEvents[std::size_t(k)]);
            // The bright frame is the one at 0.52 → pts 0.52 (frame 13).
            EXPECT_NEAR(row["eroare_pts_ms"].get<double>(), 0, 1e-6);
            // Frames are shown to the half millisecond; the audio event is exact.
            EXPECT_NEAR(row["imagine_minus_audio_ms"].get<double>(), c.lagS * 1000, 0.6);
            EXPECT_NEAR(row["după_play_s"].get<double>(), kSyncEvents[std::size_t(k)] - c.from, 1e-9);
        }
        EXPECT_TRUE(rowFailures(runLabel("AAC", c.from), r.rows).isEmpty());
    }
}

TEST(SyncMeter, AFlashCountsOnceAndTheNextOnlyAfterAFrameDarkerThanSixtyFour) {
    ProbeLog log;
    SyncMeter meter(log, 0);
    const std::vector<std::pair<double, std::size_t>> frames = {
        {10, 0},   {200, 1}, {250, 1}, // two bright frames: one flash
        {100, 1},  {130, 1},           // grey 100 keeps it armed off: 130 is not a new flash
        {64, 1},   {129, 1},           // 64 is not darker than 64
        {63.9, 1}, {128, 1},           // 128 is not above 128
        {129, 2},                      // re-armed by 63.9
    };
    double host = 0;
    for (const auto& [y, count] : frames) {
        host += 0.04;
        meter.frame(host, host, y);
        EXPECT_EQ(log.picture.size(), count) << "brightness " << y;
    }
    EXPECT_DOUBLE_EQ(log.picture[0].host, 0.08);
    EXPECT_DOUBLE_EQ(log.picture[1].pts, 0.4);
}

TEST(SyncMeter, AudioEventsAreTakenOneAPassWhilePlayingAndBackdatedToTheCrossing) {
    ProbeLog log;
    SyncMeter meter(log, 3);
    meter.audio(10.0, 7.0, false); // past event 3 but not playing
    EXPECT_TRUE(log.audio.empty());
    meter.audio(10.0, 9.0, true); // past events 3 and 4: one per pass
    ASSERT_EQ(log.audio.size(), 1u);
    EXPECT_DOUBLE_EQ(log.audio[0], 10.0 - (9.0 - 6.52));
    meter.audio(10.001, 9.0, true);
    meter.audio(10.002, 9.0, true); // no event left
    ASSERT_EQ(log.audio.size(), 2u);
    EXPECT_DOUBLE_EQ(log.audio[1], 10.001 - (9.0 - 8.52));
}

TEST(SyncMeter, FirstEventAfterTheStart) {
    const std::vector<std::pair<double, int>> cases = {{0.0, 0}, {0.36, 0}, {0.38, 1}, {4.0, 2}, {8.36, 4}, {8.4, 5}};
    for (const auto& [from, first] : cases) EXPECT_EQ(firstEvent(from), first) << from;
}

TEST(SyncMeter, MissingEventsAreReportedWithBothCounts) {
    ProbeLog log;
    log.picture = {{1.0, 0.52}};
    log.audio = {0.99, 2.99, 4.99};
    const SyncRows r = syncRows(log, 0, 0.0, runLabel("PCM", 0.0));
    EXPECT_EQ(r.rows.size(), 1u);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(*r.error, "PCM de la 0.0 s: 1 evenimente detectate din 5 (imagini 1, audio 3)");

    ProbeLog none;
    none.audio = {1, 2, 3};
    const SyncRows dark = syncRows(none, 2, 4.0, runLabel("AAC", 4.0));
    EXPECT_TRUE(dark.rows.empty());
    EXPECT_EQ(*dark.error, "AAC de la 4.0 s: 0 evenimente detectate din 3 (imagini 0, audio 3)");
    EXPECT_TRUE(rowFailures("AAC de la 4.0 s", dark.rows).isEmpty());
}

TEST(SyncMeter, TheFirstSecondIsHeldToTwoHundredFiftyMillisecondsTheRestToEighty) {
    struct Case {
        double afterPlay;
        Json offset;
        bool fails;
    };
    const std::vector<Case> cases = {
        {0.52, 250.0, false}, {0.52, -250.0, false}, {0.52, 250.1, true},  {0.99, -251.0, true},
        {1.0, 80.0, false},   {2.52, 80.05, true},   {2.52, -79.9, false}, {2.52, std::nan(""), true},
    };
    for (const Case& c : cases) {
        const Json row = {{"eveniment", 2}, {"după_play_s", c.afterPlay}, {"imagine_minus_audio_ms", c.offset}};
        EXPECT_EQ(rowFailures("AAC de la 0.0 s", Json::array({row})).size(), c.fails ? 1 : 0)
            << c.afterPlay << " " << c.offset.dump();
    }
    const Json late = {{"eveniment", 3}, {"după_play_s", 2.52}, {"imagine_minus_audio_ms", -93.24}};
    EXPECT_EQ(rowFailures("PCM de la 4.0 s", Json::array({late})),
              QStringList{"PCM de la 4.0 s eveniment 3: imagine−audio -93.2 ms > ±80 ms"});
    const Json missing = {{"eveniment", 0}, {"după_play_s", 0.52}};
    EXPECT_EQ(rowFailures("AAC de la 0.0 s", Json::array({missing})),
              QStringList{"AAC de la 0.0 s eveniment 0: imagine−audio 999.0 ms > ±250 ms"});
}

TEST(SyncMeter, BrightnessIsTheBlueByteOfTheCentreGrid) {
    QImage frame(40, 30, QImage::Format_RGB32);
    frame.fill(QColor(255, 255, 0)); // yellow: no blue
    // The grid: rows 7, 9, …, 21 and columns 12, 14, …, 26; odd ones do not count.
    for (int y = 7; y <= 21; y += 2)
        for (int x = 12; x <= 26; x += 2) frame.setPixel(x, y, qRgb(0, 0, 200));
    frame.setPixel(13, 8, qRgb(255, 255, 255));
    EXPECT_DOUBLE_EQ(centreBrightness(frame), 200);
    frame.setPixel(12, 7, qRgb(0, 0, 8));
    EXPECT_DOUBLE_EQ(centreBrightness(frame), 200 - 192.0 / 64);

    // Smaller than 16 × 16: 0, nothing read outside. The buffer holds one
    // row of 15 pixels; any read past it shows under the sanitizer.
    std::vector<unsigned char> row(15 * 4, 255);
    EXPECT_EQ(centreBrightness(row.data(), 15, 1, 15 * 4), 0);
    EXPECT_EQ(centreBrightness(row.data(), 16, 15, 16 * 4), 0);
    EXPECT_EQ(centreBrightness(QImage()), 0);
    QImage white16(16, 16, QImage::Format_RGB32);
    white16.fill(Qt::white);
    EXPECT_DOUBLE_EQ(centreBrightness(white16), 255);
}

} // namespace
} // namespace zuvo::app::checks
