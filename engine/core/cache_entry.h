#pragma once
// The audio file of a chain-cache entry: a 32-bit float WAV at 48 kHz whose
// data chunk is followed by a chunk of checksums ("zsum"), so that no
// damaged sample is ever taken for the chain's result. The chunk holds a
// CRC-32 of each block of kEntryBlockFrames frames (its index folded in),
// one of the entry's record, and one of the file's header and the chunk
// itself. A reader proves every block it uses before it hands out any of
// its samples, and reads only the blocks around the frames it is asked for.
// Other WAV readers skip the chunk.
//
// Layout of the chunk, little-endian 32-bit fields: "zsum", its length,
// the version (1), kEntryBlockFrames, the block count, the record's CRC,
// the blocks' CRCs, and the CRC of the 68 header bytes and the chunk up to
// that last field.

#include "core/fileio.h"
#include "core/wav.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace zuvo::chain {

inline constexpr std::size_t kEntryBlockFrames = std::size_t{1} << 16;

// The bytes of an entry's audio file; none when it does not fit in a WAV
// file (such an entry is never stored).
std::optional<std::uint64_t> entry_audio_bytes(std::size_t channels, std::uint64_t frames);

// Writes an entry's audio a run of frames at a time under a temporary name;
// commit() adds the checksums and gives the file its name.
class EntryAudioWriter {
public:
    static Result<EntryAudioWriter> open(const std::filesystem::path& path, std::size_t channels,
                                         std::uint64_t frames);
    EntryAudioWriter(EntryAudioWriter&&) noexcept;
    EntryAudioWriter& operator=(EntryAudioWriter&&) noexcept;
    ~EntryAudioWriter();

    Status put(const float* const* channels, std::size_t count);
    // Once every frame is put; `record` is the text of the entry's record.
    Status commit(std::string_view record);

private:
    EntryAudioWriter() = default;
    Status put_bytes(const unsigned char* bytes, std::size_t n);

    std::unique_ptr<ReplacingFile> file_;
    F32Header header_{};
    std::size_t channels_ = 0;
    std::uint64_t frames_ = 0, written_ = 0;
    std::uint64_t in_block_ = 0; // bytes of the current block so far
    std::vector<std::uint32_t> sums_;
    std::uint32_t sum_ = 0; // of the current block
    std::vector<unsigned char> bytes_;
};

// An entry's audio open for reading, proven piece by piece.
class EntryAudio {
public:
    // None unless the file at `path` has the header of an entry of
    // `channels` channels and `frames` frames and a checksum chunk that
    // proves itself, that header and `record`. Reads the header and the
    // chunk only.
    static std::optional<EntryAudio> open(const std::filesystem::path& path, std::size_t channels,
                                          std::uint64_t frames, std::string_view record);
    EntryAudio(EntryAudio&&) noexcept;
    EntryAudio& operator=(EntryAudio&&) noexcept;
    ~EntryAudio();

    std::size_t channels() const { return channels_; }
    std::uint64_t frames() const { return frames_; }

    using Use = std::function<void(const float* const* channels, std::size_t count)>;
    // Hands frames [first, first + count) to `use` in windows of `window`
    // frames, each block proven before any of its samples goes out; false
    // at the first block that cannot be read or is not what its checksum
    // says. Without `use`, only proves the blocks.
    bool read(std::uint64_t first, std::uint64_t count, std::size_t window, const Use* use);

private:
    EntryAudio() = default;
    bool load(std::uint64_t block);

    FilePtr file_;
    std::size_t channels_ = 0;
    std::uint64_t frames_ = 0;
    std::vector<std::uint32_t> sums_;
    std::vector<unsigned char> raw_; // the block last proven
    std::optional<std::uint64_t> loaded_;
    std::vector<std::vector<float>> window_;
};

} // namespace zuvo::chain
