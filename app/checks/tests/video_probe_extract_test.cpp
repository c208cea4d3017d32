// The probe's file readers, and what the video monitor makes of the media
// fixtures (their shapes, the unplayable ones).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUrl>

#include <cstring>

#include "checks/tests/riff_bytes.h"
#include "checks/video_probe_extract.h"
#include "model/project_import.h"
#include "model/project_model.h"
#include "model/tests/app_folders.h"
#include "model/video_part.h"
#include "shell/core/settings.h"

namespace zuvo::app::checks {
namespace {

using namespace test;

// Tests the probe's readers first on files written here sample by sample, then on the generated
// media fixtures, so a wrong reader and a wrong fixture fail in different tests. The last test
// imports each video fixture into a new project and pumps the event loop until its monitor
// settles, then compares state, display size, frame rate and sound with a table. The fixtures are
// found through a folder fixed at build time.
QString fixture(const char* name) { return QStringLiteral(ZUVO_MEDIA_FIXTURES "/") + QString::fromLatin1(name); }

// Compares floats by their bits, since == would call 0.0 and -0.0 equal and a NaN different from
// itself.
std::uint32_t bitsOf(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}

// An onset needs a sample above the threshold in size and a long enough gap before it. The samples
// below sit on both sides of each limit, so changing > to >= in either rule changes the expected
// list.
TEST(VideoProbeReaders, OnsetsNeedMoreThanATenthOfASecondSinceTheLastLoudSample) {
    QTemporaryDir dir;
    // 1000 Hz: the gap is 100 samples. Two channels; only the first counts.
    std::vector<float> first(1000, 0.0f), second(1000, 0.0f);
    first[10] = 0.9f;   // onset
    first[105] = 0.5f;  // 95 after the last loud sample: none, but it moves `last`
    first[206] = 0.5f;  // 101 after 105: onset
    first[306] = 0.5f;  // exactly 100 after: none
    first[500] = -0.5f; // negative counts by its size: onset
    // Exactly the threshold passed below. It comes 200 samples after the onset at 500, so only its
    // level keeps it out.
    first[700] = 0.3f;  // not above the threshold
    // Loud and 350 samples after 500, so it would be an onset if the second channel were read.
    second[850] = 1.0f; // second channel: ignored
    QByteArray data;
    for (std::size_t k = 0; k < first.size(); ++k) data += floatBytes(first[k]) + floatBytes(second[k]);
    const QString path = dir.filePath("t.wav");
    // Format code 3 with 32 bits marks the data as float, so the values come back exactly and can
    // be compared with ==.
    writeFile(path, riff(chunk("fmt ", fmtBody(3, 2, 1000, 32)) + chunk("data", data)));

    const auto o = video_probe::onsets(path, 0.3f);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->onsets, (std::vector<std::int64_t>{10, 206, 500}));
    EXPECT_EQ(o->rate, 1000.0);
    EXPECT_EQ(o->frames, 1000);
    EXPECT_EQ(o->channels, 2);

    const auto s = video_probe::samples(path);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->s.size(), 2000u);
    // Channels alternate within a frame, so the index is frame × 2 + channel: 10 × 2 + 0 = 20, and
    // 850 × 2 + 1 = 1701 for the second channel.
    EXPECT_EQ(s->s[20], 0.9f) << "interleaved: frame 10, channel 1";
    EXPECT_EQ(s->s[1701], 1.0f) << "frame 850, channel 2";

    EXPECT_FALSE(video_probe::onsets(dir.filePath("none.wav"), 0.3f));
    EXPECT_FALSE(video_probe::samples(dir.filePath("none.wav")));
}

TEST(VideoProbeReaders, FingerprintIsTheFilesSha256OrAQuestionMark) {
    QTemporaryDir dir;
    writeFile(dir.filePath("abc"), "abc");
    EXPECT_EQ(video_probe::sha256(dir.filePath("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(video_probe::sha256(dir.filePath("none")), "?");
}

TEST(MediaFixtures, ClicksAndReferencesHoldWhatTheProbeExpects) {
    const auto clicks = video_probe::onsets(fixture("probe_clicks_48k_mono.wav"), 0.3f);
    ASSERT_TRUE(clicks);
    // At 48000 Hz, 0.52 s is sample 24960, and each further 2 s adds 96000.
    EXPECT_EQ(clicks->onsets, (std::vector<std::int64_t>{24960, 120960, 216960, 312960, 408960}))
        << "0.52 s and every 2 s";
    EXPECT_EQ(clicks->rate, 48000.0);
    EXPECT_EQ(clicks->channels, 1);

    // The 16-bit clicks as float: every value / 32768, bit for bit.
    const auto sixteen = video_probe::samples(fixture("probe_clicks_48k_mono.wav"));
    const auto asFloat = video_probe::samples(fixture("probe_pcm16_as_f32_ref.wav"));
    ASSERT_TRUE(sixteen && asFloat);
    // Must hold before the loop, which indexes both vectors by the length of the first.
    ASSERT_EQ(sixteen->s.size(), asFloat->s.size());
    std::size_t differ = 0;
    for (std::size_t k = 0; k < sixteen->s.size(); ++k) differ += bitsOf(sixteen->s[k]) != bitsOf(asFloat->s[k]);
    EXPECT_EQ(differ, 0u);

    // Peaks of +6 dBFS, then a stretch of -120 dBFS that is not silence.
    const auto hot = video_probe::samples(fixture("probe_float_hot_ref.wav"));
    ASSERT_TRUE(hot);
    ASSERT_EQ(hot->channels, 2);
    float loud = 0, quiet = 0;
    // The samples are interleaved, so the first 2 × 96000 values are the first 96000 frames of
    // both channels. Their peak goes to `loud`, the peak of the rest to `quiet`.
    for (std::size_t k = 0; k < hot->s.size(); ++k)
        (k < 2 * 96000 ? loud : quiet) = std::max(k < 2 * 96000 ? loud : quiet, std::fabs(hot->s[k]));
    EXPECT_EQ(loud, 2.0f);
    // -120 dBFS is 10^(-120/20) = 1e-6 of full scale. The range leaves room for rounding but
    // excludes zero, so a reader that flushed tiny values to silence would fail.
    EXPECT_GT(quiet, 0.9e-6f);
    EXPECT_LT(quiet, 1.1e-6f);
}

// Waits while the monitor opens its file.
bool opened(ProjectModel& m) {
    QElapsedTimer t;
    t.start();
    const auto settled = [&] {
        const VideoState& s = m.videoPart().monitor().state();
        // A ready state alone is not enough: the still may arrive later, and the test reads its
        // size. An unsupported file has settled without one.
        return !s.is(VideoState::Kind::Loading) && !s.is(VideoState::Kind::None) &&
               (!s.is(VideoState::Kind::Ready) || m.videoPart().monitor().still());
    };
    while (!settled() && t.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return settled();
}

TEST(MediaFixtures, TheVideoMonitorShowsEveryShapeAndRefusesTheUnplayable) {
    QTemporaryDir dir;
    useAppFolders(dir, std::nullopt);
    Settings settings(dir.filePath("settings.json"));
    const struct {
        const char* file;
        VideoState state;
        int width, height; // display
        double fps;
        bool sound;
    } rows[] = {
        {"h_1920x1080_24fps_60s.mp4", VideoState::ready(), 1920, 1080, 24, true},
        {"v_1080x1920_30fps_20s.mp4", VideoState::ready(), 1080, 1920, 30, false},
        {"rot90_coded1920x1080_25fps_20s.mp4", VideoState::ready(), 1080, 1920, 25, false}, // shown upright
        {"sq_1080x1080_24fps_20s.mp4", VideoState::ready(), 1080, 1080, 24, false},
        {"long_640x360_25fps_600s.mp4", VideoState::ready(), 640, 360, 25, true},
        {"probe_sync_10s_aac.mp4", VideoState::ready(), 640, 360, 25, true},
        {"probe_noaudio_10s.mp4", VideoState::ready(), 320, 180, 25, false},
        // A codec tag no decoder knows, and text bytes.
        {"unsupported_ffv1_10s.mkv", VideoState::unsupported(K::videoNotPlayable), 0, 0, 0, false},
        {"fake_not_video.mp4", VideoState::unsupported(K::videoNotPlayable), 0, 0, 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        // A new model for each row, so a state left by the previous file cannot pass for this
        // one's.
        ProjectModel m(false, settings);
        importMixed(m, {QUrl::fromLocalFile(fixture(row.file))});
        ASSERT_TRUE(opened(m));
        const VideoMonitor& v = m.videoPart().monitor();
        EXPECT_EQ(v.state(), row.state);
        // Unplayable rows have nothing more to compare; their sizes and rates in the table are
        // only fillers.
        if (!row.state.is(VideoState::Kind::Ready)) continue;
        EXPECT_EQ(v.displaySize(), QSizeF(row.width, row.height));
        const QSize still = v.still()->size(); // scaled down, same aspect
        // Scaling rounds to whole pixels, so the aspect ratio may be slightly off. The rotated
        // clip must give about 1080 / 1920 = 0.5625, not 1.78, which shows that the still is
        // turned too.
        EXPECT_NEAR(double(still.width()) / still.height(), double(row.width) / row.height, 0.01);
        EXPECT_NEAR(v.fps(), row.fps, 0.001);
        EXPECT_EQ(v.hasAudioTrack(), row.sound);
    }
    clearAppFolders();
}

} // namespace
} // namespace zuvo::app::checks
