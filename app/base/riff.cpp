/*
 * Decodes and builds the bytes of RIFF/WAVE files. The reader pulls bytes through `read_` and
 * keeps one cursor, `at_`, which `next()` alone advances; `body()` and `format()` work from a
 * chunk it returned and leave the cursor where it is. The writer gathers finished chunks in
 * `chunks_`, and `header()` wraps them in sizes once the count of sample bytes is known.
 */
#include "base/riff.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zuvo::app::riff {

namespace {

constexpr int kExtensible = 0xFFFE;

} // namespace

std::uint16_t le16(const char* p) {
    // A plain char may be signed: 0xFF would widen to -1 and set the upper bits of the result.
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}

std::uint32_t le32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    // The top byte is widened before its shift, since 0x80 or more moved up by 24 does not fit an
    // int.
    return b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t(b[3]) << 24;
}

std::string le16Bytes(std::uint16_t v) { return {char(v & 0xFF), char(v >> 8)}; }

std::string le32Bytes(std::uint32_t v) {
    return {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24)};
}

Reader::Reader(std::int64_t fileSize, ReadAt read)
    : size_(std::max<std::int64_t>(fileSize, 0)), read_(std::move(read)) {}

Reader::Reader(std::string_view bytes)
    : Reader(static_cast<std::int64_t>(bytes.size()), [bytes](std::int64_t at, char* into, std::int64_t n) {
          // An offset past the end gives 0, and a read across the end gives what is left: 8 bytes
          // asked at 12 of 16 give 4.
          const std::int64_t have = std::clamp<std::int64_t>(static_cast<std::int64_t>(bytes.size()) - at, 0, n);
          if (have > 0) std::memcpy(into, bytes.data() + at, static_cast<std::size_t>(have));
          return have;
      }) {}

bool Reader::isWave() const {
    char head[12];
    return size_ >= 12 && read_(0, head, 12) == 12 && std::memcmp(head, "RIFF", 4) == 0 &&
           std::memcmp(head + 8, "WAVE", 4) == 0;
}

std::optional<Chunk> Reader::next() {
    char head[8];
    if (at_ + 8 > size_ || read_(at_, head, 8) != 8) return std::nullopt;
    Chunk c;
    std::memcpy(c.id.data(), head, 4);
    c.size = le32(head + 4);
    c.bodyAt = at_ + 8;
    c.held = std::min<std::int64_t>(c.size, size_ - c.bodyAt);
    // The step follows the declared size, not `held`, in 64 bits so that 0xFFFFFFFF cannot wrap. A
    // body of 3 at 20 puts the next header at 24; a chunk that overruns the file makes the next
    // call return nothing.
    at_ = c.bodyAt + c.size + (c.size & 1);
    return c;
}

std::string Reader::body(const Chunk& chunk, std::int64_t max) const {
    // Bounded by `held`, so a huge declared size cannot cause a huge allocation.
    std::string out(static_cast<std::size_t>(std::clamp<std::int64_t>(max, 0, chunk.held)), '\0');
    const std::int64_t got = out.empty() ? 0 : read_(chunk.bodyAt, out.data(), static_cast<std::int64_t>(out.size()));
    out.resize(static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
    return out;
}

std::optional<Format> Reader::format(const Chunk& chunk) const {
    // The sub-format's tag starts at 16 + 2 + 2 + 4 = 24, so 26 bytes just cover it.
    const std::string b = body(chunk, 26);
    if (b.size() < 16) return std::nullopt;
    Format f;
    f.tag = le16(b.data());
    f.channels = le16(b.data() + 2);
    f.rateHz = le32(b.data() + 4);
    f.bitsPerSample = le16(b.data() + 14);
    // The sub-format's tag opens its GUID, after the extension's size, valid
    // bits and channel mask.
    if (f.tag == kExtensible && b.size() >= 26) f.tag = le16(b.data() + 24);
    return f;
}

Writer& Writer::chunk(std::string_view id, std::string_view body) {
    chunks_.append(id.substr(0, 4));
    chunks_ += le32Bytes(static_cast<std::uint32_t>(body.size()));
    chunks_.append(body);
    if (body.size() % 2 != 0) chunks_ += '\0';
    return *this;
}

std::string Writer::header(std::uint64_t dataBytes) const {
    // 4 is "WAVE" and 8 the data chunk's header: 5 sample bytes and no other chunks give 4 + 0 + 8
    // + 5 + 1 = 18.
    const std::uint64_t riffSize = 4 + chunks_.size() + 8 + dataBytes + (dataBytes & 1);
    std::string h = "RIFF" + le32Bytes(static_cast<std::uint32_t>(riffSize)) + "WAVE";
    h += chunks_;
    h += "data" + le32Bytes(static_cast<std::uint32_t>(dataBytes));
    return h;
}

std::string formatBody(const Format& format, bool extensionSize) {
    const auto blockBytes = static_cast<std::uint16_t>(format.channels * format.bitsPerSample / 8);
    std::string b = le16Bytes(static_cast<std::uint16_t>(format.tag)) +
                    le16Bytes(static_cast<std::uint16_t>(format.channels)) + le32Bytes(format.rateHz) +
                    le32Bytes(format.rateHz * static_cast<std::uint32_t>(format.channels) *
                              static_cast<std::uint32_t>(format.bitsPerSample / 8)) +
                    le16Bytes(blockBytes) + le16Bytes(static_cast<std::uint16_t>(format.bitsPerSample));
    if (extensionSize) b += le16Bytes(0);
    return b;
}

} // namespace zuvo::app::riff
