/*
 * Checks the bytes that the WAV writers produce: headers, integer rounding, float bits, size
 * limits and refusals. Expected files are assembled independently, field by field, and compared
 * with what was written; a round trip through the reader covers the rest. Float files are written
 * in three ways, whole, in runs with a callback, or through a writer that is opened, fed and
 * committed, and all must give the same bytes. Header sizes recur throughout: 44 bytes for the
 * plain layout and 68 for the extensible one.
 */
#include "core/wav.h"
#include "core/tests/temp_dir.h"
#include "core/tests/wav_bytes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>

namespace zuvo {
namespace {

using namespace test;

// Does not check that the channels have equal lengths, so tests can also build uneven audio.
Audio make_audio(std::uint32_t rate, std::vector<std::vector<float>> channels) {
    Audio a;
    a.rate = rate;
    a.channels = std::move(channels);
    return a;
}

// Returns 16 bytes: the two-byte format code and a fixed tail of 14, the same tail that fmt_ext
// writes.
std::string guid(int code) {
    std::string s;
    le(s, static_cast<std::uint16_t>(code), 2);
    return s + std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
}

// The expected header, built field by field from the file layout.
std::string expected_header(std::uint16_t tag, std::uint16_t ch, std::uint32_t rate, std::uint16_t bits,
                            std::uint32_t data_len, std::uint32_t mask, int code) {
    const bool ext = tag == 0xFFFE;
    const std::uint32_t bytes = bits / 8;
    std::string h = "RIFF";
    // The RIFF length leaves out its own first 8 bytes. The extensible layout gives 4 for WAVE, 8
    // + 40 for the fmt chunk and 8 for the data chunk's header, 60 in all; the plain one has 16 in
    // place of 40, hence 36. An odd data length adds its pad byte here.
    le(h, (ext ? 60 : 36) + data_len + (data_len & 1), 4);
    h += "WAVEfmt ";
    le(h, ext ? 40 : 16, 4), le(h, tag, 2), le(h, ch, 2), le(h, rate, 4), le(h, rate * ch * bytes, 4);
    le(h, ch * bytes, 2), le(h, bits, 2);
    if (ext) le(h, 22, 2), le(h, bits, 2), le(h, mask, 4), h += guid(code);
    h += "data";
    // The data length excludes the pad byte, unlike the RIFF length above: 9 bytes of data are
    // declared as 9 here but count as 10 there.
    le(h, data_len, 4);
    return h;
}

TEST(WavWrite, HeaderLayouts) {
    struct Case {
        const char* why;
        int bits; // 0: float
        std::size_t channels;
        std::size_t frames;
        std::string header;
    };
    // Float files are extensible even in mono, while 16-bit ones stay plain up to two channels.
    // The mask sets one bit per channel from the lowest up, so 3 channels give 7, but it stops at
    // 18 bits: 20 channels give 0x3FFFF. Three mono frames of 24 bits make 9 bytes and need a pad
    // byte.
    const Case cases[] = {
        {"float stereo: extensible, mask 3", 0, 2, 5, expected_header(0xFFFE, 2, 48000, 32, 40, 3, 3)},
        {"float mono: mask 1", 0, 1, 3, expected_header(0xFFFE, 1, 48000, 32, 12, 1, 3)},
        {"float 20 channels: mask of 18 bits", 0, 20, 1, expected_header(0xFFFE, 20, 48000, 32, 80, 0x3FFFF, 3)},
        {"16-bit mono: plain PCM", 16, 1, 3, expected_header(1, 1, 48000, 16, 6, 0, 1)},
        {"16-bit stereo: plain PCM", 16, 2, 3, expected_header(1, 2, 48000, 16, 12, 0, 1)},
        {"16-bit 3 channels: extensible", 16, 3, 2, expected_header(0xFFFE, 3, 48000, 16, 12, 7, 1)},
        {"24-bit mono: extensible, odd length padded", 24, 1, 3, expected_header(0xFFFE, 1, 48000, 24, 9, 1, 1)},
    };
    TempDir dir;
    for (const auto& c : cases) {
        // The samples are all zero; only the header and the file size are checked.
        const Audio a = make_audio(48000, std::vector<std::vector<float>>(c.channels, std::vector<float>(c.frames)));
        const auto p = dir.path() / "w.wav";
        const Status s = c.bits ? write_wav_int(p, a, c.bits) : write_wav_f32(p, a);
        ASSERT_TRUE(s.ok()) << c.why << ": " << s.error().message;
        const std::string bytes = read_bytes(p);
        const std::size_t data_len = c.frames * c.channels * (c.bits ? c.bits / 8 : 4);
        EXPECT_EQ(bytes.substr(0, c.header.size()), c.header) << c.why;
        // For the 24-bit mono case this is 68 + 9 + 1 = 78 bytes.
        EXPECT_EQ(bytes.size(), c.header.size() + data_len + (data_len & 1)) << c.why;
    }
}

TEST(WavWrite, IntegerQuantisation) {
    struct Case {
        float in;
        int out16;
        int out24;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The scale is 32767 or 8388607 and input is limited to -1..1, so -1.0 becomes -32767 and the
    // lowest integer, -32768, does not appear here. NaN becomes 0. At 24 bits, 0.5 * 8388607 =
    // 4194303.5 rounds to 4194304.
    const Case cases[] = {
        {1.0f, 32767, 8388607},   {-1.0f, -32767, -8388607}, {2.0f, 32767, 8388607},
        {-5.0f, -32767, -8388607}, {0.0f, 0, 0},              {nan, 0, 0},
        // 0.5 * 32767 = 16383.5: halves away from zero.
        {0.5f, 16384, 4194304},   {-0.5f, -16384, -4194304},
    };
    TempDir dir;
    for (int bits : {16, 24}) {
        std::vector<float> in;
        for (const auto& c : cases) in.push_back(c.in);
        const auto p = dir.path() / "q.wav";
        ASSERT_TRUE(write_wav_int(p, make_audio(48000, {in}), bits).ok());
        const std::string bytes = read_bytes(p);
        // Mono 16-bit has the plain 44-byte header, while 24-bit has the extensible one of 68.
        // Reading from the wrong offset would take header fields for samples.
        const std::size_t head = bits == 16 ? 44 : 68;
        const int width = bits / 8;
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            // Rebuilds the little-endian sample. The unsigned char cast keeps a byte of 0x80 or
            // above from filling the higher bits with ones.
            std::int32_t v = 0;
            for (int b = 0; b < width; ++b)
                v |= static_cast<std::int32_t>(static_cast<unsigned char>(bytes[head + i * width + b])) << (8 * b);
            // Extends the sign by moving the sample's top bit to bit 31 and back. At 24 bits,
            // 0x800001 becomes 0x80000100 and then 0xFF800001, which is -8388607.
            v = (v << (32 - bits)) >> (32 - bits);
            EXPECT_EQ(v, bits == 16 ? cases[i].out16 : cases[i].out24) << "sample " << i << " at " << bits;
        }
    }
}

TEST(WavWrite, RoundTrip) {
    // 3.5 lies beyond full scale and 1e-20 far below an integer step; both must survive the float
    // file unchanged.
    const Audio a = make_audio(96000, {{0.25f, -1.0f, 1e-20f, 3.5f}, {0.0f, 0.5f, -0.75f, 1.0f}});
    TempDir dir;
    const auto p = dir.path() / "rt.wav";
    ASSERT_TRUE(write_wav_f32(p, a).ok());
    auto r = read_wav_sel(p, {});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->audio.rate, 96000u);
    EXPECT_EQ(r->audio.channels, a.channels);

    // Overwrites the float file at the same path, so the next read sees only the 24-bit version.
    ASSERT_TRUE(write_wav_int(p, a, 24).ok());
    auto r24 = read_wav_sel(p, {1});
    ASSERT_TRUE(r24.ok());
    // Channel 1, frame 1 is 0.5. It is written as 4194304, scaled by 8388607 and rounded up, and
    // read back divided by 8388608, which gives exactly 0.5 again.
    EXPECT_EQ(r24->audio.channels[0][1], static_cast<float>(4194304 / 8388608.0));

    // Longer channels are cut to the first channel's length.
    ASSERT_TRUE(write_wav_f32(p, make_audio(48000, {{0.1f}, {0.2f, 0.3f}})).ok());
    EXPECT_EQ(read_wav_sel(p, {})->audio.frames(), 1u);
}

// A float file holds each sample's bits, little-endian, frame after frame:
// for one, two and three channels, written whole and in uneven pieces over
// more than a write block (a megabyte), with samples whose bits a
// conversion would lose (a NaN's payload, -0, a subnormal).
TEST(WavWrite, FloatSamplesAreTheirBitsInterleaved) {
    TempDir dir;
    for (std::size_t channels : {1u, 2u, 3u}) {
        // A megabyte of data plus 1000 frames, so the samples do not fit in one block. For mono
        // that is 262144 + 1000 frames.
        const std::size_t frames = (std::size_t{1} << 20) / (channels * 4) + 1000;
        std::vector<std::vector<float>> samples(channels, std::vector<float>(frames));
        std::string data;
        for (std::size_t k = 0; k < frames; ++k)
            for (std::size_t c = 0; c < channels; ++c) {
                // The tests run in order, so frame 0 is a NaN. The remaining values rise by 7 per
                // frame and 1 per channel, so a shifted frame or swapped channels changes the
                // bytes.
                const std::uint32_t bits = k % 97 == 0   ? 0x7FC01234u // a NaN with a payload
                                           : k % 89 == 0 ? 0x80000000u // -0
                                           : k % 83 == 0 ? 0x00000001u // the least subnormal
                                                         : 0x3C000000u + static_cast<std::uint32_t>(k * 7 + c);
                // Copies the bits without a numeric conversion; `data` below receives the same
                // bits as integers, independently of any float handling.
                samples[c][k] = std::bit_cast<float>(bits);
                le(data, bits, 4);
            }
        const Audio audio = make_audio(48000, samples);
        const std::string expected =
            expected_header(0xFFFE, static_cast<std::uint16_t>(channels), 48000, 32,
                            static_cast<std::uint32_t>(data.size()), (1u << channels) - 1, 3) +
            data;
        const auto whole = dir.path() / "whole.wav";
        ASSERT_TRUE(write_wav_f32(whole, audio).ok());
        // EXPECT_TRUE on the comparison keeps a mismatch from printing two strings of over a
        // megabyte.
        EXPECT_TRUE(read_bytes(whole) == expected) << channels << " channels, whole";

        const auto pieces = dir.path() / "pieces.wav";
        // The frame count is given at opening, before any samples arrive. The pieces below add up
        // to exactly this number, and the file is read only after the commit.
        auto writer = WavF32Writer::open(pieces, channels, frames, 48000);
        ASSERT_TRUE(writer.ok());
        // Piece sizes run 1, 20, 153, 1084, 7601, 53220, and the seventh is cut to what is left.
        // `at` must advance before `n` grows, because it moves by the size just written.
        for (std::size_t at = 0, n = 1; at < frames; at += n, n = n * 7 + 13) {
            n = std::min(n, frames - at);
            // Each piece passes one pointer per channel, already moved to frame `at`; the writer
            // does the interleaving.
            std::vector<const float*> from;
            for (const auto& channel : samples)
                from.push_back(channel.data() + at);
            ASSERT_TRUE(writer->put(from.data(), n).ok());
        }
        ASSERT_TRUE(writer->commit().ok());
        EXPECT_TRUE(read_bytes(pieces) == expected) << channels << " channels, in pieces";
    }
}

// Written a run at a time, a float file has the same bytes as written whole,
// each run told once it is put.
TEST(WavWrite, AFloatFileInRunsIsTheWholeFile) {
    TempDir dir;
    // 5 << 19 is 2.5 * 2^20, so the runs hold 2^20, 2^20 and 2^19 + 7 frames.
    const std::size_t frames = (std::size_t{5} << 19) + 7; // two whole runs and part of a third
    std::vector<float> left(frames), right(frames);
    for (std::size_t k = 0; k < frames; ++k)
        left[k] = static_cast<float>(k % 1000) * 1e-3f, right[k] = -left[k];
    const Audio audio = make_audio(48000, {left, right});
    const auto whole = dir.path() / "whole.wav", target = dir.path() / "out.wav";
    ASSERT_TRUE(write_wav_f32(whole, audio).ok());
    // The stream is a temporary, closed at the end of this statement, so the old content is in
    // place before the write that must replace it.
    std::ofstream(target, std::ios::binary) << "previous";
    std::vector<std::size_t> told;
    // The callback receives the frames of the run just put, not a running total.
    const Status written = write_wav_f32(target, audio, [&](std::size_t n) { told.push_back(n); });
    ASSERT_TRUE(written.ok()) << written.error().message;
    EXPECT_TRUE(read_bytes(target) == read_bytes(whole));
    EXPECT_EQ(told, (std::vector<std::size_t>{std::size_t{1} << 20, std::size_t{1} << 20, (1u << 19) + 7}));
    // The folder must hold whole.wav and out.wav and nothing else.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << "no temporary left";
}

TEST(WavWrite, Refusals) {
    TempDir dir;
    const auto p = dir.path() / "r.wav";
    struct Case {
        const char* why;
        Status status;
        ErrorCode code;
    };
    // The writes happen while this table is built; the loop below only looks at their results. A
    // later channel that is shorter than the first is refused, whereas a longer one is cut.
    const Case cases[] = {
        {"8-bit integer", write_wav_int(p, make_audio(48000, {{0.0f}}), 8), ErrorCode::E_UNSUPPORTED},
        {"32-bit integer", write_wav_int(p, make_audio(48000, {{0.0f}}), 32), ErrorCode::E_UNSUPPORTED},
        {"no channels", write_wav_f32(p, make_audio(48000, {})), ErrorCode::E_WAV_FORMAT},
        {"a channel shorter than the first", write_wav_f32(p, make_audio(48000, {{0.1f, 0.2f}, {0.1f}})),
         ErrorCode::E_WAV_FORMAT},
        {"missing folder", write_wav_f32(dir.path() / "no" / "x.wav", make_audio(48000, {{0.0f}})), ErrorCode::E_IO},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.status.ok()) << c.why;
        EXPECT_EQ(c.status.error().code, c.code) << c.why;
    }
    EXPECT_EQ(write_wav_int(p, make_audio(48000, {{0.0f}}), 8).error().message, "doar 16/24 biți");
    // Checked after four refused writes to this path, so none of them may have created the file.
    EXPECT_FALSE(std::filesystem::exists(p)); // nothing was started
}

// The header write_wav_f32 writes, its RIFF length counting the chunks after
// the data too; none for no channels or a file past 4 GiB.
TEST(WavWrite, FloatHeaderCountsTheChunksAfterTheData) {
    // Dereferences the optional unchecked, so it is used only where a header is expected.
    const auto bytes = [](const std::optional<F32Header>& h) { return std::string(h->begin(), h->end()); };
    std::string trailing = expected_header(0xFFFE, 2, 48000, 32, 40, 3, 3);
    EXPECT_EQ(bytes(f32_header(2, 5, 48000)), trailing);
    // Bytes 4 to 7 hold the RIFF length, now 200 or 0xC8. The data length stays at 40, since the
    // later chunks are not part of the data.
    trailing.replace(4, 4, std::string("\xC8\x00\x00\x00", 4)); // 60 + 40 + 100
    EXPECT_EQ(bytes(f32_header(2, 5, 48000, 100)), trailing);
    const std::uint64_t most = max_f32_frames(1);
    // The RIFF length must fit in 32 bits with the header's 60 bytes: (4294967295 - 60) / 4 rounds
    // down to 1073741808 mono frames.
    EXPECT_EQ(most, (0xFFFFFFFFull - 60) / 4);
    // That many frames bring the RIFF length to 4294967292. Two more bytes still fit, but four
    // make 4294967296, one past the largest value.
    EXPECT_TRUE(f32_header(1, most, 48000, 2));
    EXPECT_EQ(f32_header(1, most, 48000, 4), std::nullopt) << "the chunks pass 4 GiB";
    EXPECT_EQ(f32_header(1, most + 1, 48000), std::nullopt);
    EXPECT_EQ(f32_header(0, 5, 48000), std::nullopt);
}

TEST(WavWrite, RiffLengthLimit) {
    EXPECT_EQ(riff_length(68, 40), 100u);
    EXPECT_EQ(riff_length(68, 9), 70u); // pad byte counted
    // The length is header - 8 + data + pad: 36 + 4294967258 = 4294967294. One more byte would
    // give 4294967295, which fits by itself, but its odd length also needs a pad byte.
    EXPECT_EQ(riff_length(44, 4294967258ull), 0xFFFFFFFEu);
    EXPECT_EQ(riff_length(44, 4294967259ull), std::nullopt); // its pad byte passes 4 GiB
    EXPECT_EQ(riff_length(44, 4294967260ull), std::nullopt);
    // Sizes from 2^32 up must be refused and not wrap: cut to 32 bits, this length would look like
    // 60.
    EXPECT_EQ(riff_length(68, 1ull << 32), std::nullopt);
    EXPECT_EQ(riff_length(68, 1ull << 40), std::nullopt);
}

} // namespace
} // namespace zuvo
