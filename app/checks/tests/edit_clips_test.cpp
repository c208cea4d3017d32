// The edit-import check's own placement of the inventory's clips.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "checks/edit_check.h"
#include "resolve/inventory.h"

using namespace zuvo::app;
using namespace zuvo::app::checks;

namespace {

// Feeds small hand-written inventories through the decoder and then through the check's own
// placement, and compares the resulting clips sample by sample. The fixture owns a temporary
// folder with an empty a.wav and wraps clip objects in a one-track timeline that starts at frame
// 1000. Positions are counted from that start and converted to samples at 48 kHz, so one frame at
// 25 fps is 1920 samples. Clips that cannot be placed are left out silently, while numbers that
// cannot be converted fail the whole call.
struct Inventory {
    QTemporaryDir dir;
    // Built from dir, so it has to stay declared after it: members are initialised in declaration
    // order.
    QString wav = dir.filePath(QStringLiteral("a.wav"));

    Inventory() {
        QFile f(wav);
        f.open(QIODevice::WriteOnly); // only its existence is looked at
    }

    // One track holding `clips` (JSON objects, "%1" standing for a.wav).
    std::optional<ResolveInventory> make(double fps, const QString& clips) const {
        // The path goes into the clips before they are inserted, as "%1" in the document itself is
        // the frame rate. Track index 3 is what the expected clips and the failure texts carry.
        const QString doc = QStringLiteral(R"({"project":"p","timeline":{"name":"t","start_frame":1000,"end_frame":2000,
            "start_timecode":"00:00:40:00","frame_rate":%1},
            "audio_tracks":[{"index":3,"name":"A","sub_type":"mono","clips":[%2]}]})")
                                .arg(fps)
                                .arg(QString(clips).replace(QStringLiteral("%1"), wav));
        return ResolveInventory::decode(doc.toUtf8());
    }
};

} // namespace

TEST(EditClips, PlacementTable) {
    const Inventory inv;
    struct Case {
        const char* what;
        double fps;
        const char* clip;
        // Track, file, position, offset into the source and length, the last three in samples. For
        // the first row: (1010 - 1000) * 1920 = 19200, 2 * 1920 = 3840 and 5 * 1920 = 9600.
        std::optional<ExpectedClip> expected; // none: not taken
    };
    const QString a = inv.wav;
    // At 48000 fps a frame is one sample, which puts halves directly into the rounding: 1002.5 -
    // 1000 gives 3 and 997.5 - 1000 gives -3, both away from zero.
    const std::vector<Case> cases = {
        {"whole frames", 25, R"({"start":1010,"duration":5,"left_offset":2,"media":{"File Path":"%1"}})",
         ExpectedClip{3, a, 19200, 3840, 9600}},
        {"10.5 frames at 25 fps", 25, R"({"start":1010,"start_f":1010.5,"duration":5,"media":{"File Path":"%1"}})",
         ExpectedClip{3, a, 20160, 0, 9600}},
        {"fractional offset and length win over whole ones", 25,
         R"({"start":1000,"duration":5,"duration_f":5.25,"left_offset":1,"left_offset_f":1.5,"media":{"File Path":"%1"}})",
         ExpectedClip{3, a, 0, 2880, 10080}},
        {"2.5 samples round up", 48000, R"({"start":1000,"start_f":1002.5,"duration":1,"media":{"File Path":"%1"}})",
         ExpectedClip{3, a, 3, 0, 1}},
        {"-2.5 samples round down", 48000, R"({"start":998,"start_f":997.5,"duration":1,"media":{"File Path":"%1"}})",
         ExpectedClip{3, a, -3, 0, 1}},
        {"a negative offset kept", 25, R"({"start":1000,"duration":1,"left_offset":-1,"media":{"File Path":"%1"}})",
         ExpectedClip{3, a, 0, -1920, 1920}},
        {"no media (a transition)", 25, R"({"start":1000,"duration":5})", std::nullopt},
        {"not a WAV", 25, R"({"start":1000,"duration":5,"media":{"File Path":"%1.mov"}})", std::nullopt},
        {"a missing file", 25, R"({"start":1000,"duration":5,"media":{"File Path":"/nonexistent/x.wav"}})",
         std::nullopt},
        {"no start", 25, R"({"duration":5,"media":{"File Path":"%1"}})", std::nullopt},
        {"a duration of 0", 25, R"({"start":1000,"duration":0,"media":{"File Path":"%1"}})", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto decoded = inv.make(c.fps, QString::fromUtf8(c.clip));
        // Even the clips that are not taken decode; it is the placement that drops them, with an
        // ok result and an empty list.
        ASSERT_TRUE(decoded) << c.what;
        const auto result = expectedClips(*decoded);
        ASSERT_TRUE(result.ok()) << c.what;
        const auto& list = *result;
        if (c.expected) {
            // Fatal, because the next line indexes the list.
            ASSERT_EQ(list.size(), 1u) << c.what;
            EXPECT_EQ(list[0], *c.expected) << c.what;
        } else {
            EXPECT_TRUE(list.empty()) << c.what;
        }
    }
}

// A single bad number gives an error in place of a list, even when an earlier clip is fine. Clips
// are numbered from 1 within their track, hence "clipul 2" in the second row. In the third, -1e17
// frames * 1920 is -1.92e20, far below the 64-bit minimum of about -9.2e18.
TEST(EditClips, ConversionsThatGiveNoSampleCountAreOneFailure) {
    const Inventory inv;
    const QString clip = QStringLiteral(R"({"start":1010,"duration":5,"media":{"File Path":"%1"}})");
    const struct {
        double fps;
        QString clips;
        QString failure;
    } cases[] = {
        {0, clip, "inventar: frame_rate 0.0 nu permite conversia în eșantioane"},
        {25, clip + "," + R"({"start":1010,"start_f":1e300,"duration":5,"media":{"File Path":"%1"}})",
         "inventar: pista 3, clipul 2: poziția, decalajul sau durata nu încap în eșantioane pe 64 de biți"},
        {25, R"({"start":1010,"duration":5,"left_offset_f":-1e17,"media":{"File Path":"%1"}})",
         "inventar: pista 3, clipul 1: poziția, decalajul sau durata nu încap în eșantioane pe 64 de biți"},
    };
    for (const auto& c : cases) {
        const auto decoded = inv.make(c.fps, c.clips);
        ASSERT_TRUE(decoded) << c.failure.toStdString();
        const auto result = expectedClips(*decoded);
        ASSERT_FALSE(result.ok()) << c.failure.toStdString();
        EXPECT_EQ(result.error(), c.failure);
    }
}
