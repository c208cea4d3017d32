/*
 * Checks how WAV files are read into one float vector per channel, for accepted formats, channel
 * selections, long files and refused input. Each test assembles the bytes itself, puts them in a
 * temporary directory and reads them back by path. A selection lists channels counted from 0, and
 * an empty one asks for the whole file. Refusals go through a shared table runner that compares
 * the error code and, where one is given, the exact message. Messages count channels from 1 but
 * sample positions from 0.
 */
#include "core/wav.h"
#include "core/tests/temp_dir.h"
#include "core/tests/wav_bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zuvo {
namespace {

using namespace test;

TEST(WavRead, ConvertsEveryAcceptedFormat) {
    struct Case {
        const char* why;
        std::string bytes;
        std::vector<float> want;
    };
    // Integers are divided by 2 to the power of bits - 1: 16384 / 32768 = 0.5, and 4194304 /
    // 8388608 = 0.5. 8-bit samples first lose their offset of 128, so 0 gives -1, 0x80 gives 0 and
    // 0xFF gives 127 / 128. Float samples are not clamped, so -2.0 stays. The expected values are
    // exact, because the comparison below allows no tolerance.
    const Case cases[] = {
        {"8-bit is unsigned, full scale at 128",
         riff(fmt_plain(1, 1, 8000, 8) + chunk("data", std::string("\x00\x80\xFF", 3))),
         {-1.0f, 0.0f, 127.0f / 128.0f}},
        {"16-bit -32768 is -1.0", riff(fmt_plain(1, 1, 48000, 16) + chunk("data", i16({-32768, 16384, 32767}))),
         {-1.0f, 0.5f, static_cast<float>(32767.0 / 32768.0)}},
        {"24-bit sign extends", riff(fmt_plain(1, 1, 48000, 24) + chunk("data", i24({-8388608, 4194304, 1}))),
         {-1.0f, 0.5f, static_cast<float>(1.0 / 8388608.0)}},
        {"32-bit integer narrows through 64-bit", riff(fmt_plain(1, 1, 48000, 32) + chunk("data", i32({INT32_MIN, 1 << 30, INT32_MAX}))),
         {-1.0f, 0.5f, static_cast<float>(INT32_MAX / 2147483648.0)}},
        {"float taken as it is", riff(fmt_plain(3, 1, 48000, 32) + chunk("data", f32({0.25f, -2.0f, 1e-30f}))),
         {0.25f, -2.0f, 1e-30f}},
        {"extensible PCM", riff(fmt_ext(1, 48000, 24, 4) + chunk("data", i24({4194304}))), {0.5f}},
        {"extensible float", riff(fmt_ext(1, 48000, 32, 4, 3) + chunk("data", f32({0.125f}))), {0.125f}},
        {"chunks before fmt and data are skipped, odd ones padded",
         riff(chunk("JUNK", "abc") + fmt_plain(1, 1, 48000, 16) + chunk("LIST", "x") + chunk("data", i16({16384}))),
         {0.5f}},
        {"a partial sample at the end is ignored",
         riff(fmt_plain(1, 1, 48000, 16) + chunk("data", i16({16384}) + "\x01")), {0.5f}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        auto r = read_wav_sel(dir.file("a.wav", c.bytes), {});
        ASSERT_TRUE(r.ok()) << c.why << ": " << r.error().message;
        // This must hold before channels[0] is used below; every case in the table is mono.
        ASSERT_EQ(r->audio.channels.size(), 1u) << c.why;
        EXPECT_EQ(r->audio.channels[0], c.want) << c.why;
        EXPECT_EQ(r->file_channels, 1) << c.why;
    }
}

// The samples are multiples of 4096, and 4096 / 32768 = 0.125, so each one identifies its frame
// and channel.
TEST(WavRead, SelectsChannelsInListOrder) {
    TempDir dir;
    // 3 channels, 2 frames: frame 0 = 1,2,3; frame 1 = 4,5,6 (in 1/8 steps).
    const auto p = dir.file("poly.wav", riff(fmt_plain(1, 3, 44100, 16) +
                                             chunk("data", i16({4096, 8192, 12288, 16384, 20480, 24576}))));
    // Output follows the list, not the file: the first vector is file channel 2, with 12288 and
    // 24576 read as 0.375 and 0.75, and the second is file channel 0. file_channels still reports
    // all three.
    auto r = read_wav_sel(p, {2, 0});
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->audio.rate, 44100u);
    EXPECT_EQ(r->file_channels, 3);
    ASSERT_EQ(r->audio.channels.size(), 2u);
    EXPECT_EQ(r->audio.channels[0], (std::vector<float>{0.375f, 0.75f}));
    EXPECT_EQ(r->audio.channels[1], (std::vector<float>{0.125f, 0.5f}));

    // A stereo file without a selection is read whole.
    const auto st = dir.file("st.wav", riff(fmt_plain(1, 2, 48000, 16) + chunk("data", i16({4096, 8192}))));
    auto whole = read_wav_sel(st, {});
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(whole->audio.channels.size(), 2u);
}

// Channel 0 counts frames and channel 1 holds a constant 7. Samples lost or swapped at a block
// boundary would show in the frame count or in the last frame's values.
TEST(WavRead, LongFileCrossesBlocks) {
    TempDir dir;
    std::string data;
    const std::size_t frames = 40000; // more than one read block
    for (std::size_t i = 0; i < frames; ++i) le(data, static_cast<std::uint16_t>(i), 2), le(data, 7, 2);
    // The selection swaps the channels, so the counter comes out as channel 1 and the constant as
    // channel 0.
    auto r = read_wav_sel(dir.file("long.wav", riff(fmt_plain(1, 2, 48000, 16) + chunk("data", data))), {1, 0});
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->audio.frames(), frames);
    // The counter passes the signed 16-bit range: 39999 is stored as 39999 - 65536 = -25537.
    EXPECT_EQ(r->audio.channels[1][39999], static_cast<float>(static_cast<std::int16_t>(39999) / 32768.0));
    EXPECT_EQ(r->audio.channels[0][39999], static_cast<float>(7 / 32768.0));
}

// One rejected input: the file's bytes, the channels asked for and the expected error.
struct Refusal {
    const char* why;
    std::string bytes;
    std::vector<std::uint32_t> sel;
    ErrorCode code;
    std::string message; // empty: any text
};

// Runs each case through the reader. A case that is read successfully ends the run, since ASSERT
// returns from this function and there is no error to inspect. A wrong code or message is recorded
// and the next case still runs.
void expect_refusals(const std::vector<Refusal>& cases) {
    TempDir dir;
    for (const auto& c : cases) {
        auto r = read_wav_sel(dir.file("bad.wav", c.bytes), c.sel);
        ASSERT_FALSE(r.ok()) << c.why;
        // Compares names rather than enum values, so a mismatch prints readable codes.
        EXPECT_EQ(error_code_name(r.error().code), error_code_name(c.code)) << c.why << ": " << r.error().message;
        if (!c.message.empty()) {
            EXPECT_EQ(r.error().message, c.message) << c.why;
        }
    }
}

TEST(WavRead, ChannelAndFormatRules) {
    // Six 16-bit samples: one frame at 6 channels, three frames in stereo, so the cases using it
    // have whole frames and are refused for another reason.
    const std::string silent16 = chunk("data", i16({0, 0, 0, 0, 0, 0}));
    // The limit of 64 applies to the file, not the selection: asking for channel 0 of 65 is
    // refused too. Selection {2} is reported as channel 3, because messages count from 1. With 20
    // valid bits in a 24-bit container, the message gives the valid bits. Three samples in stereo
    // leave the channels uneven and are refused, unlike a partial sample at the end, which is
    // dropped.
    expect_refusals({
        {"6 channels need a selection", riff(fmt_plain(1, 6, 48000, 16) + silent16), {}, ErrorCode::E_CHANNELS,
         "6 canale; alege canalul (pista mono per canal)"},
        {"65 channels", riff(fmt_plain(1, 65, 48000, 16) + chunk("data", "")), {0}, ErrorCode::E_CHANNELS,
         "65 canale; sunt acceptate 1–64"},
        {"0 channels", riff(fmt_plain(1, 0, 48000, 16) + chunk("data", "")), {}, ErrorCode::E_CHANNELS,
         "0 canale; sunt acceptate 1–64"},
        {"channel beyond the file", riff(fmt_plain(1, 2, 48000, 16) + silent16), {2}, ErrorCode::E_CHANNELS,
         "canalul 3 nu există (fișierul are 2 canale)"},
        {"channel chosen twice", riff(fmt_plain(1, 2, 48000, 16) + silent16), {1, 1}, ErrorCode::E_CHANNELS,
         "canalul 2 e ales de două ori"},
        {"64-bit float", riff(fmt_plain(3, 1, 48000, 64) + chunk("data", std::string(16, '\0'))), {},
         ErrorCode::E_UNSUPPORTED, "format WAV neacceptat: Float 64 biți"},
        {"16-bit float", riff(fmt_plain(3, 1, 48000, 16) + silent16), {}, ErrorCode::E_UNSUPPORTED,
         "format WAV neacceptat: Float 16 biți"},
        {"12-bit integer", riff(fmt_plain(1, 1, 48000, 12) + silent16), {}, ErrorCode::E_UNSUPPORTED,
         "format WAV neacceptat: Int 12 biți"},
        {"20 valid bits in 24", riff(fmt_ext(1, 48000, 24, 4, 1, 20) + chunk("data", "")), {},
         ErrorCode::E_UNSUPPORTED, "format WAV neacceptat: Int 20 biți"},
        {"odd sample count in stereo", riff(fmt_plain(1, 2, 48000, 16) + chunk("data", i16({1, 2, 3}))), {},
         ErrorCode::E_WAV_FORMAT, "fișier trunchiat: canale inegale"},
    });
}

TEST(WavRead, MalformedFilesFailCleanly) {
    const std::string fmt = fmt_plain(1, 1, 48000, 16);
    // An empty message checks the code alone. 0x7FFFFFF0 is the 2147483632 quoted in the message,
    // against the 4 bytes of two 16-bit samples. 0xFFFFFFFF and 0xFFFFFFF0 reach chunk() as
    // positive 64-bit values, so they are written as declared lengths and not taken for its
    // default of -1.
    expect_refusals({
        {"not RIFF", "hello, world", {}, ErrorCode::E_WAV_FORMAT, ""},
        {"empty file", "", {}, ErrorCode::E_WAV_FORMAT, ""},
        {"no data chunk", riff(fmt), {}, ErrorCode::E_WAV_FORMAT, ""},
        {"data before fmt", riff(chunk("data", i16({1})) + fmt), {}, ErrorCode::E_WAV_FORMAT, ""},
        {"fmt chunk too short", riff(chunk("fmt ", "abcd") + chunk("data", "")), {}, ErrorCode::E_WAV_FORMAT, ""},
        {"ADPCM", riff(fmt_plain(2, 1, 48000, 4) + chunk("data", "")), {}, ErrorCode::E_WAV_FORMAT, ""},
        {"sample rate 0", riff(fmt_plain(1, 1, 0, 16) + chunk("data", i16({1}))), {}, ErrorCode::E_WAV_FORMAT,
         "rată de eșantionare 0"},
        {"data claims more than the file holds", riff(fmt + chunk("data", i16({1, 2}), 0x7FFFFFF0)), {},
         ErrorCode::E_WAV_FORMAT, "fișier trunchiat: blocul data declară 2147483632 octeți, fișierul mai are 4"},
        {"data claims 4 GiB", riff(fmt + chunk("data", "", 0xFFFFFFFF)), {}, ErrorCode::E_WAV_FORMAT, ""},
        {"chunk size runs past the end", riff(fmt + chunk("JUNK", "", 0xFFFFFFF0)), {}, ErrorCode::E_WAV_FORMAT, ""},
    });
}

TEST(WavRead, MissingFileIsIo) {
    auto r = read_wav_sel("/nonexistent/zuvo/x.wav", {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, ErrorCode::E_IO);
    // The exact text ties this check to a platform whose error 2 has this wording.
    EXPECT_EQ(r.error().message, "No such file or directory (os error 2)");
    TempDir dir;
    // A directory exists but cannot be read as a file; this too is an I/O error rather than a
    // format error.
    auto d = read_wav_sel(dir.path(), {});
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error().code, ErrorCode::E_IO);
}

// The reported position counts through the selected channels one after another, each in full:
// place in the selection * frames + frame.
TEST(WavRead, NonFiniteSamplePosition) {
    // 100 frames, 2 channels; NaN is the third sample of channel 1.
    std::string data;
    for (int f = 0; f < 100; ++f) {
        data += f32({0.0f});
        data += f32({f == 2 ? std::numeric_limits<float>::quiet_NaN() : 0.0f});
    }
    TempDir dir;
    // This file is written before `data` is changed below, so it holds the NaN alone.
    const auto nan_only = dir.file("nan.wav", riff(fmt_plain(3, 2, 48000, 32) + chunk("data", data)));
    // A frame takes 8 bytes, two floats of 4, so 8 * 50 is the first byte of frame 50. Replacing 4
    // bytes with 4 keeps the length.
    data.replace(8 * 50, 4, f32({std::numeric_limits<float>::infinity()})); // frame 50 of channel 0
    const auto both = dir.file("both.wav", riff(fmt_plain(3, 2, 48000, 32) + chunk("data", data)));
    struct Case {
        std::filesystem::path path;
        std::vector<std::uint32_t> sel;
        const char* message;
    };
    // The NaN is in channel 1, frame 2. With {0, 1} it lies at 1 * 100 + 2 = 102; with {1, 0},
    // channel 1 comes first and it lies at 2. In the last case the infinity at frame 50 of channel
    // 0 is met before the NaN, although the NaN is in an earlier frame.
    const Case cases[] = {
        {nan_only, {0, 1}, "valoare non-finită la eșantionul 102"}, // all of channel 0 first
        {both, {1, 0}, "valoare non-finită la eșantionul 2"},
        {both, {0, 1}, "valoare non-finită la eșantionul 50"},
    };
    for (const auto& c : cases) {
        auto r = read_wav_sel(c.path, c.sel);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().code, ErrorCode::E_WAV_FORMAT);
        EXPECT_EQ(r.error().message, c.message);
    }
}

} // namespace
} // namespace zuvo
