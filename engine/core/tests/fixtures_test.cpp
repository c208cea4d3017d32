/*
 * Checks the generated fixture folder byte by byte and by meaning. Each test writes the fixtures
 * into its own temporary folder, then reads them back raw, to pin the WAV headers and the JSON
 * text, or through the WAV reader, to find the impulses. The impulse frames seen in the audio and
 * those listed in the manifest must be the same numbers, so a change to one has to be made in both
 * expectations. The rest covers repeat runs, relative folders and a folder that cannot be made.
 */
#include "core/fixtures.h"
#include "core/tests/temp_dir.h"
#include "core/wav.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zuvo {
namespace {

using test::read_bytes;
using test::TempDir;

std::uint32_t u32_at(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    // Bytes are little-endian: 44 AC 00 00 reads as 0xAC44, or 44100. Without the cast to unsigned
    // char, a byte above 0x7F could be sign-extended and set all the higher bits.
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
    return v;
}
std::uint16_t u16_at(const std::string& b, std::size_t at) {
    // The bytes FE FF give 0xFFFE. The shift is done in int, so the result is narrowed back to 16
    // bits.
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

TEST(Fixtures, WavFilesByteLayout) {
    TempDir dir;
    ASSERT_TRUE(write_fixtures(dir.path()).ok());
    struct Case {
        const char* file;
        std::size_t size;
        std::uint16_t tag;
        std::uint16_t channels;
        std::uint32_t rate;
        std::uint16_t bits;
    };
    // Each size is the header plus frames times bytes per frame: the dialog file has 68 + 132300 *
    // 3 = 396968 bytes. The header takes 44 bytes with format tag 1 (plain PCM) and 68 with 0xFFFE
    // (extensible).
    const Case cases[] = {
        {"dialog_44k1_mono_pcm24.wav", 68 + 132300 * 3, 0xFFFE, 1, 44100, 24},
        {"music_96k_stereo_f32.wav", 68 + 192000 * 8, 0xFFFE, 2, 96000, 32},
        {"sfx_48k_mono_pcm16.wav", 44 + 48000 * 2, 1, 1, 48000, 16},
        {"len_44100.wav", 68 + 44100 * 4, 0xFFFE, 1, 44100, 32},
        {"len_44101.wav", 68 + 44101 * 4, 0xFFFE, 1, 44100, 32},
        {"len_1.wav", 68 + 4, 0xFFFE, 1, 44100, 32},
    };
    for (const auto& c : cases) {
        const std::string b = read_bytes(dir.path() / c.file);
        // This must stop the test on a mismatch, since the field reads below index into the string
        // without checking its length.
        ASSERT_EQ(b.size(), c.size) << c.file;
        EXPECT_EQ(b.substr(0, 4), "RIFF") << c.file;
        // The RIFF size leaves out the eight bytes of the tag and of the size field itself.
        EXPECT_EQ(u32_at(b, 4), c.size - 8) << c.file;
        EXPECT_EQ(u16_at(b, 20), c.tag) << c.file;
        EXPECT_EQ(u16_at(b, 22), c.channels) << c.file;
        EXPECT_EQ(u32_at(b, 24), c.rate) << c.file;
        EXPECT_EQ(u16_at(b, 34), c.bits) << c.file;
        const std::size_t head = c.tag == 1 ? 44 : 68;
        // The data chunk's size is the last header field, at offset 40 or 64, and counts only the
        // samples after it.
        EXPECT_EQ(u32_at(b, head - 4), c.size - head) << c.file;
    }
    // The tiny files hold 0.1 everywhere.
    auto len1 = read_wav_sel(dir.path() / "len_44101.wav", {});
    ASSERT_TRUE(len1.ok());
    EXPECT_EQ(len1->audio.frames(), 44101u);
    EXPECT_EQ(len1->audio.channels[0].back(), 0.1f);
}

TEST(Fixtures, ImpulsesAtTheirFrames) {
    TempDir dir;
    ASSERT_TRUE(write_fixtures(dir.path()).ok());
    struct Case {
        const char* file;
        std::size_t channel;
        float amplitude; // as read back from the file's own sample format
        std::vector<std::size_t> frames;
    };
    // Integer formats are written scaled by the largest positive value but read back divided by
    // the full power of two, so the amplitude comes back slightly low. For 16 bits, 0.9 * 32767
    // rounds to 29490, and 29490 / 32768 is about 0.89996.
    const Case cases[] = {
        {"dialog_44k1_mono_pcm24.wav", 0, static_cast<float>(std::round(0.8f * 8388607.0) / 8388608.0),
         {11025, 22050, 44100, 121275}},
        {"music_96k_stereo_f32.wav", 0, 0.8f, {9600, 57600, 144000}},
        {"music_96k_stereo_f32.wav", 1, 0.6f, {28800, 86400, 172800}},
        {"sfx_48k_mono_pcm16.wav", 0, static_cast<float>(std::round(0.9f * 32767.0) / 32768.0), {9600, 26400}},
    };
    for (const auto& c : cases) {
        // Only the wanted channel is read, so it arrives as channels[0] even when it is channel 1
        // of the file.
        auto r = read_wav_sel(dir.path() / c.file, {static_cast<std::uint32_t>(c.channel)});
        ASSERT_TRUE(r.ok()) << c.file;
        std::vector<std::size_t> found;
        for (std::size_t f = 0; f < r->audio.frames(); ++f) {
            const float v = r->audio.channels[0][f];
            // Every non-zero sample is collected, so a stray impulse fails the test as surely as a
            // missing one. Silence has to be exactly zero.
            if (v != 0.0f) {
                found.push_back(f);
                EXPECT_EQ(v, c.amplitude) << c.file << " frame " << f;
            }
        }
        EXPECT_EQ(found, c.frames) << c.file << " channel " << c.channel;
    }
}

TEST(Fixtures, JsonFiles) {
    TempDir dir;
    const auto d = dir.path() / "sub" / "deeper"; // parents are created
    ASSERT_TRUE(write_fixtures(d).ok());
    const std::string p = d.string();
    // The whole text is compared, so key order, indentation and the lack of a final newline all
    // count. Only the dialog track carries gain_db and mute.
    EXPECT_EQ(read_bytes(d / "spec_union.json"),
              "{\n  \"contract\": \"zuvo.contract/0\",\n  \"tracks\": [\n    {\n      \"gain_db\": 0.0,\n"
              "      \"id\": \"dialog\",\n      \"mute\": false,\n      \"path\": \"" + p +
              "/dialog_44k1_mono_pcm24.wav\",\n      \"role\": \"dialogue\",\n      \"start_sample\": 0\n    },\n"
              "    {\n      \"id\": \"music\",\n      \"path\": \"" + p +
              "/music_96k_stereo_f32.wav\",\n      \"role\": \"music\",\n      \"start_sample\": 24000\n    },\n"
              "    {\n      \"id\": \"sfx\",\n      \"path\": \"" + p +
              "/sfx_48k_mono_pcm16.wav\",\n      \"role\": \"sfx\",\n      \"start_sample\": -4800\n    }\n  ]\n}");
    auto entry = [](const char* id, int channels, int frames, const std::string& impulses, int rate, int start) {
        return "  {\n    \"channels\": " + std::to_string(channels) + ",\n    \"frames\": " + std::to_string(frames) +
               ",\n    \"id\": \"" + id + "\",\n    \"impulses\": {\n" + impulses + "\n    },\n    \"rate\": " +
               std::to_string(rate) + ",\n    \"start_sample\": " + std::to_string(start) + "\n  }";
    };
    // The comma goes before every frame but the first, so none trails the last one.
    auto list = [](const char* ch, std::vector<int> frames) {
        std::string s = std::string("      \"") + ch + "\": [";
        for (std::size_t i = 0; i < frames.size(); ++i)
            s += std::string(i ? "," : "") + "\n        " + std::to_string(frames[i]);
        return s + "\n      ]";
    };
    EXPECT_EQ(read_bytes(d / "manifest.json"),
              "[\n" + entry("dialog", 1, 132300, list("0", {11025, 22050, 44100, 121275}), 44100, 0) + ",\n" +
                  entry("music", 2, 192000,
                        list("0", {9600, 57600, 144000}) + ",\n" + list("1", {28800, 86400, 172800}), 96000, 24000) +
                  ",\n" + entry("sfx", 1, 48000, list("0", {9600, 26400}), 48000, -4800) + "\n]");
}

TEST(Fixtures, SecondRunGivesIdenticalFiles) {
    TempDir dir;
    ASSERT_TRUE(write_fixtures(dir.path()).ok());
    std::vector<std::string> first;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    // Six WAV files, the spec and the manifest.
    ASSERT_EQ(files.size(), 8u);
    for (const auto& f : files) first.push_back(read_bytes(f));
    ASSERT_TRUE(write_fixtures(dir.path()).ok());
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(read_bytes(files[i]), first[i]) << files[i];
}

TEST(Fixtures, RelativeFolderGivesRelativePaths) {
    TempDir dir;
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const Status s = write_fixtures("rel");
    // The working folder belongs to the whole process, so it is restored before any assertion can
    // end the test and leave later tests inside a deleted folder.
    std::filesystem::current_path(before);
    ASSERT_TRUE(s.ok());
    const std::string spec = read_bytes(dir.path() / "rel" / "spec_union.json");
    // The path in the spec keeps the folder as the caller gave it and is not made absolute.
    EXPECT_NE(spec.find("\"path\": \"rel/sfx_48k_mono_pcm16.wav\""), std::string::npos) << spec;
}

TEST(Fixtures, FolderThatIsAFileFails) {
    TempDir dir;
    const auto file = dir.file("plain", "x");
    const Status s = write_fixtures(file);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().code, ErrorCode::E_IO);
}

} // namespace
} // namespace zuvo
