#pragma once
// RIFF/WAVE files: a reader that walks the chunks with bounds checks and
// reads the "fmt " chunk, and a writer that lays out the bytes in front of
// the samples. The reader takes its bytes through a function, so a mapped
// file, a file read piece by piece and a test's string all serve. RF64 files
// are not read.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zuvo::app::riff {

// The fields of a "fmt " chunk the application reads.
struct Format {
    int tag = 0; // 1 integer PCM, 3 float; an extensible file's sub-format
    int channels = 0;
    std::uint32_t rateHz = 0;
    int bitsPerSample = 0;

    bool operator==(const Format&) const = default;
};

struct Chunk {
    std::array<char, 4> id{};
    std::int64_t bodyAt = 0; // offset of the body in the file
    std::uint32_t size = 0;  // as its header declares it
    std::int64_t held = 0;   // bytes of the body the file holds: less than `size` when it runs past the end

    bool is(std::string_view name) const { return std::string_view(id.data(), id.size()) == name; }
    bool whole() const { return held == size; }
};

class Reader {
public:
    // Reads up to `n` bytes at offset `at` into `into`; gives how many it read
    // (fewer, or -1, when it cannot).
    using ReadAt = std::function<std::int64_t(std::int64_t at, char* into, std::int64_t n)>;

    // A file of `fileSize` bytes.
    Reader(std::int64_t fileSize, ReadAt read);
    // Bytes in memory (a mapped file); they outlive the reader.
    explicit Reader(std::string_view bytes);

    // "RIFF", a size and "WAVE" open the file; the size is not checked.
    bool isWave() const;
    // The next chunk whose 8-byte header lies within the file, walking from
    // the "WAVE" tag and past the pad byte of an odd size; nothing after the
    // last one or when the header cannot be read.
    std::optional<Chunk> next();
    // Up to `max` bytes from the start of a chunk's body, fewer where the file
    // ends or cannot be read.
    std::string body(const Chunk& chunk, std::int64_t max) const;
    // The fields of a "fmt " chunk, or nothing when the file holds fewer than
    // the 16 bytes every format has.
    std::optional<Format> format(const Chunk& chunk) const;

private:
    std::int64_t size_;
    ReadAt read_;
    std::int64_t at_ = 12; // the next chunk header
};

// The bytes in front of a WAVE file's samples: "RIFF", its size, "WAVE", the
// chunks in the order they were added, and the "data" chunk's header.
class Writer {
public:
    // Adds a chunk; an odd-sized body gets its pad byte.
    Writer& chunk(std::string_view id, std::string_view body);
    // The header for `dataBytes` bytes of samples written after it. The sizes
    // are set here and keep their low 32 bits; an odd `dataBytes` counts the
    // pad byte the caller writes after the samples.
    std::string header(std::uint64_t dataBytes) const;

private:
    std::string chunks_;
};

// The body of a "fmt " chunk: 16 bytes, or 18 ending in an extension size of
// 0 when `extensionSize`. Block size and byte rate follow from the fields.
std::string formatBody(const Format& format, bool extensionSize);

// Little-endian fields.
std::uint16_t le16(const char* p);
std::uint32_t le32(const char* p);
std::string le16Bytes(std::uint16_t v);
std::string le32Bytes(std::uint32_t v);

} // namespace zuvo::app::riff
