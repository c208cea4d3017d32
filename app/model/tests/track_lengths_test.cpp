#include <string>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "base/riff.h"
#include "model/records/tests/test_tracks.h"
#include "model/track_lengths.h"

namespace zuvo::app {
namespace {

// A file at another rate lasts on the timeline as long as the engine's
// render of it: 40517 frames at 44.1 kHz are 44100.14 project samples,
// which the engine renders as 44100 (nearest, not the next whole sample).
TEST(TrackLengths, AFileAtAnotherRateLastsAsTheEngineRendersIt) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.wav"));
    const std::uint64_t dataBytes = 40517 * 2;
    riff::Writer wav;
    wav.chunk("fmt ", riff::formatBody({1, 1, 44100, 16}, false));
    const std::string bytes = wav.header(dataBytes) + std::string(dataBytes, '\0');
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
    file.close();

    Track t = track(QStringLiteral("a"), path, Role::Sfx, -10);
    const TrackLengths lengths;
    EXPECT_EQ(lengths.of(t), 44100);
    t.trimStart = 100;
    EXPECT_EQ(lengths.of(t), 44000);
    t.trimLen = 500;
    EXPECT_EQ(lengths.of(t), 500);
    const auto span = lengths.span({t});
    ASSERT_TRUE(span);
    EXPECT_EQ(span->start, -10);
    EXPECT_EQ(span->length, 500);
}

} // namespace
} // namespace zuvo::app
