/*
 * Tests the RIFF reader on hand-built bytes and the writer by reading its output back. `kHead` and
 * `chunk()` assemble files whose declared sizes may disagree with their contents, and `walk()`
 * turns what the reader finds into comparable records. Expected offsets count from the start of
 * the file, so the first chunk's body is at 12 + 8 = 20.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/riff.h"

namespace zuvo::app::riff {
namespace {

using namespace std::string_literals;

// `size` is passed apart from `body` so that a case can declare more than it supplies. No pad byte
// is added either; a case that wants one puts it in `body`.
std::string chunk(const std::string& id, std::uint32_t size, const std::string& body) {
    return id + le32Bytes(size) + body;
}

// The RIFF size can stay 0 because the reader does not check it.
const std::string kHead = "RIFF"s + le32Bytes(0) + "WAVE";

// Chunk has no equality of its own, so its fields are copied into a type that has.
struct Seen {
    std::string id;
    std::int64_t bodyAt;
    std::uint32_t size;
    std::int64_t held;
    bool operator==(const Seen&) const = default;
};

// The loop ends for any input: each chunk found moves the reader on by at least its 8-byte header.
std::vector<Seen> walk(Reader& r) {
    std::vector<Seen> seen;
    while (const std::optional<Chunk> c = r.next())
        seen.push_back({std::string(c->id.data(), 4), c->bodyAt, c->size, c->held});
    return seen;
}

TEST(RiffReader, WalksHostileFilesWithinTheirBytes) {
    struct Case {
        const char* name;
        std::string bytes;
        bool wave;
        std::vector<Seen> chunks;
    };
    // Literals with zero bytes inside need the `s` suffix, or they would end at the first zero. In
    // "largest size" the data chunk swallows what follows: `held` is 2 bytes of "ab" plus the 8 of
    // the LIST header, 10, and LIST is not reported. In "odd size padded" the 3 bytes at 20 and
    // their pad end at 24, so the next body is at 32.
    const Case cases[] = {
        {"empty", "", false, {}},
        {"header cut short", "RIFF\0\0\0\0WAV"s, false, {}},
        {"RF64 is not read", "RF64"s + le32Bytes(0) + "WAVE", false, {}},
        {"another RIFF form", "RIFF"s + le32Bytes(0) + "AVI ", false, {}},
        {"header alone", kHead, true, {}},
        {"chunk header cut short", kHead + "dat\0\0"s, true, {}},
        {"zero-size data", kHead + chunk("data", 0, ""), true, {{"data", 20, 0, 0}}},
        {"chunk running past the end", kHead + chunk("data", 100, "abcd"), true, {{"data", 20, 100, 4}}},
        {"largest size",
         kHead + chunk("data", 0xFFFFFFFF, "ab") + chunk("LIST", 0, ""),
         true,
         {{"data", 20, 0xFFFFFFFF, 10}}},
        {"odd size padded",
         kHead + chunk("LIST", 3, "abc\0"s) + chunk("data", 2, "xy"),
         true,
         {{"LIST", 20, 3, 3}, {"data", 32, 2, 2}}},
        {"odd size at the end without its pad", kHead + chunk("LIST", 3, "abc"), true, {{"LIST", 20, 3, 3}}},
        {"unknown chunks in order",
         kHead + chunk("JUNK", 4, "0000") + chunk("bext", 2, "zz") + chunk("iXML", 0, ""),
         true,
         {{"JUNK", 20, 4, 4}, {"bext", 32, 2, 2}, {"iXML", 42, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reader r(c.bytes);
        EXPECT_EQ(r.isWave(), c.wave);
        // `next()` does not look at the file's tags itself, so a walk is compared just for files
        // that `isWave()` accepts.
        if (!c.wave) continue;
        EXPECT_EQ(walk(r), c.chunks);
    }
}

TEST(RiffReader, BodyStopsAtTheFilesEnd) {
    Reader r(kHead + chunk("data", 100, "abcd"));
    const Chunk c = r.next().value();
    EXPECT_EQ(r.body(c, 2), "ab");
    EXPECT_EQ(r.body(c, 1000), "abcd");
    EXPECT_EQ(r.body(c, -1), "");
}

TEST(RiffReader, ReadsTheFormatChunk) {
    const std::string pcm16 = formatBody({1, 2, 48000, 16}, false);
    // 16 bytes of fields, then extension size, valid bits, channel mask, the sub-format's tag 3
    // and 14 filler bytes: 16 + 2 + 2 + 4 + 2 + 14 = 40, the size its case declares.
    const std::string extensible = formatBody({0xFFFE, 6, 96000, 24}, false) + le16Bytes(22) + le16Bytes(24) +
                                   le32Bytes(0x3F) + le16Bytes(3) + std::string(14, '\x01');
    struct Case {
        const char* name;
        std::string fmt;
        std::uint32_t declared;
        std::optional<Format> want;
    };
    // The extensible case of 18 bytes stops short of the sub-format's tag, so it keeps 0xFFFE. The
    // last two hold fewer than 16 bytes, one by its declared size and one because the file ends.
    const Case cases[] = {
        {"integer PCM", pcm16, 16, Format{1, 2, 48000, 16}},
        {"float with an extension size", formatBody({3, 1, 44100, 32}, true), 18, Format{3, 1, 44100, 32}},
        {"extensible: the sub-format's tag", extensible, 40, Format{3, 6, 96000, 24}},
        {"extensible without its extension", formatBody({0xFFFE, 2, 48000, 16}, true), 18,
         Format{0xFFFE, 2, 48000, 16}},
        {"14 bytes", pcm16.substr(0, 14), 14, std::nullopt},
        {"16 declared, the file ends after 12", pcm16.substr(0, 12), 16, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reader r(kHead + chunk("fmt ", c.declared, c.fmt));
        const Chunk fmt = r.next().value();
        EXPECT_EQ(r.format(fmt), c.want);
    }
}

TEST(RiffReader, AFailingReadEndsTheWalk) {
    const std::string bytes = kHead + chunk("fmt ", 16, formatBody({1, 1, 8000, 16}, false)) + chunk("data", 0, "");
    int calls = 0;
    Reader r(static_cast<std::int64_t>(bytes.size()), [&](std::int64_t at, char* into, std::int64_t n) {
        if (++calls > 2) return std::int64_t(-1); // the header and the first chunk header read
        // Giving back `n` is right because the reader asks just for ranges inside the size it was
        // given.
        bytes.copy(into, static_cast<std::size_t>(n), static_cast<std::size_t>(at));
        return n;
    });
    ASSERT_TRUE(r.isWave());
    const Chunk fmt = r.next().value();
    // This is the third read: `body()` turns its -1 into an empty string, too short for a format.
    // The fourth, in `next()`, ends the walk though a data chunk follows.
    EXPECT_EQ(r.format(fmt), std::nullopt);
    EXPECT_EQ(r.next(), std::nullopt);
}

TEST(RiffWriter, WhatItWritesReadsBack) {
    const Format format{3, 2, 48000, 32};
    Writer w;
    // The 3-byte LIST body makes the pad byte matter: without it the reader would look for "fact"
    // one byte too late.
    w.chunk("fmt ", formatBody(format, true)).chunk("LIST", "odd").chunk("fact", le32Bytes(3));
    // Three frames of two 4-byte samples, 3 * 2 * 4 = 24, matching the 3 in the "fact" chunk.
    const std::string samples(24, '\x7F');
    const std::string file = w.header(samples.size()) + samples;

    Reader r(file);
    ASSERT_TRUE(r.isWave());
    EXPECT_EQ(le32(file.data() + 4), file.size() - 8); // the RIFF size counts all after it
    const std::optional<Chunk> fmt = r.next();
    ASSERT_TRUE(fmt && fmt->is("fmt "));
    EXPECT_EQ(fmt->size, 18u);
    EXPECT_EQ(r.format(*fmt), format);
    const std::string body = r.body(*fmt, 18);
    EXPECT_EQ(le32(body.data() + 8), 48000u * 8); // byte rate
    EXPECT_EQ(le16(body.data() + 12), 8);         // block size
    const std::optional<Chunk> list = r.next();
    ASSERT_TRUE(list && list->is("LIST"));
    EXPECT_EQ(r.body(*list, 3), "odd");
    const std::optional<Chunk> fact = r.next();
    ASSERT_TRUE(fact && fact->is("fact"));
    EXPECT_EQ(le32(r.body(*fact, 4).data()), 3u);
    const std::optional<Chunk> data = r.next();
    ASSERT_TRUE(data && data->is("data"));
    EXPECT_EQ(data->bodyAt, static_cast<std::int64_t>(file.size() - samples.size()));
    EXPECT_TRUE(data->whole());
    EXPECT_EQ(data->size, samples.size());
    EXPECT_EQ(r.next(), std::nullopt);
}

TEST(RiffWriter, SizesKeepTheirLow32Bits) {
    // The RIFF size comes to 2^32 + 18 and is stored as 18; the data size is stored as 6.
    const std::string h = Writer().header((std::uint64_t(1) << 32) + 6);
    ASSERT_EQ(h.size(), 20u);
    EXPECT_EQ(le32(h.data() + 4), 4u + 8 + 6);
    EXPECT_EQ(le32(h.data() + 16), 6u);
    EXPECT_EQ(le32(Writer().header(5).data() + 4), 4u + 8 + 6); // with the pad byte after the samples
}

} // namespace
} // namespace zuvo::app::riff
