/*
 * Pins down the parts of the concept renders that need no window: the parsing of the video offset,
 * the three demo tracks and the image file names. The offset cases run from a table, while the
 * tracks are compared whole against expected values. No file is opened, so the fixture paths need
 * not exist.
 */
#include <gtest/gtest.h>

#include "checks/windows/concept_renders.h"

namespace zuvo::app::checks {
namespace {

// The whole text has to match: a space or line break at either end or inside gives 0, not the
// number beside it. Both ends of the 64-bit range are accepted, and one past the maximum gives 0
// rather than being clamped.
TEST(ConceptRenders, VideoOffsetText) {
    const struct {
        std::optional<QString> text;
        std::int64_t offset;
    } cases[] = {
        {std::nullopt, 0},
        {"", 0},
        {"abc", 0},
        {"-4800", -4800},
        {"+12", 12},
        {"0012", 12},
        {" 12", 0},
        {"12 ", 0},
        {"12\n", 0},
        {"-\n4800", 0},
        {"1.5", 0},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", 0},
        {"٣", 0}, // digits of other scripts are not digits here
    };
    for (const auto& c : cases)
        EXPECT_EQ(offsetFromText(c.text), c.offset) << c.text.value_or("(absent)").toStdString();
}

TEST(ConceptRenders, DemoTracksAndFileNames) {
    const std::vector<Track> tracks = demoTracks("/fx");
    ASSERT_EQ(tracks.size(), 3u);
    const struct {
        const char* id;
        const char* path;
        Role role;
        std::int64_t start;
        double gainDb;
        bool mute;
    } expected[] = {
        {"dialog", "/fx/demo_dialog_44k1_mono_pcm24.wav", Role::Dialogue, 0, 0, false},
        {"music", "/fx/demo_music_96k_stereo_f32.wav", Role::Music, 24000, -6, false},
        {"sfx", "/fx/demo_sfx_48k_mono_pcm16.wav", Role::Sfx, -4800, 0, true},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        // Starts as a default Track, so a field not set below must still have its default in the
        // demo track too.
        Track want;
        want.id = expected[i].id;
        want.url = QUrl::fromLocalFile(expected[i].path);
        want.role = expected[i].role;
        want.startSample = expected[i].start;
        want.gainDb = expected[i].gainDb;
        want.mute = expected[i].mute;
        EXPECT_EQ(tracks[i], want) << "every optional field absent, solo and processing off, clean off at 12 dB";
        EXPECT_EQ(tracks[i].clean, CleanMode::Off);
        EXPECT_EQ(tracks[i].cleanDb, 12);
    }
    // The folder and the name are joined with "/" whatever the folder ends in, hence the doubled
    // slash in the second case.
    EXPECT_EQ(conceptFileName("/tmp/c", Direction::console, true, Lang::ro), "/tmp/c/zuvo_console_inchis_ro.png");
    EXPECT_EQ(conceptFileName("/tmp/c/", Direction::cabina, false, Lang::es), "/tmp/c//zuvo_cabina_deschis_es.png");
}

} // namespace
} // namespace zuvo::app::checks
