#pragma once
// The RIFF/WAVE container reader under the engine's WAV functions: it walks
// the chunks up to "data", checks the format chunk and delivers the samples
// interleaved in file order, in blocks. It accepts integer PCM and IEEE
// float in plain or WAVE_FORMAT_EXTENSIBLE format chunks; which widths the
// engine takes is decided above it (wav.h).
//
// Malformed files fail with "E_WAV_FORMAT", file-system failures with
// "E_IO". A data chunk that claims more bytes than the file holds is refused
// when the file is opened, so no size read from a header ever drives an
// allocation beyond the file's own size.

#include "core/error.h"
#include "core/fileio.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

namespace zuvo {

// WAVE_FORMAT_EXTENSIBLE: the sub-format GUID after its two leading
// format-code bytes.
inline constexpr unsigned char kWavGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                   0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

enum class SampleFormat : std::uint8_t { Int, Float };

struct WavHeader {
    std::uint16_t format_tag = 0; // 1 PCM, 3 float, 0xFFFE extensible
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint16_t bits = 0;           // valid bits per sample
    std::uint16_t container_bits = 0; // bits each sample occupies
    SampleFormat format = SampleFormat::Int;
    std::optional<std::uint32_t> channel_mask; // extensible chunks only
    std::uint64_t data_offset = 0;
    std::uint64_t data_bytes = 0;
    std::uint64_t total_samples = 0; // whole samples in the data chunk

    std::uint32_t container_bytes() const { return (container_bits + 7u) / 8u; }
};

class WavReader {
public:
    static Result<WavReader> open(const std::filesystem::path& path);

    const WavHeader& header() const { return header_; }

    // The next block of at most `max_samples` whole samples as raw
    // little-endian bytes, valid until the next call; empty at the end.
    Result<std::span<const unsigned char>> read_block(std::size_t max_samples);
    // Reads from sample `first` of the data chunk on, `count` samples at
    // most; the blocks end there.
    Status seek_samples(std::uint64_t first, std::uint64_t count);

private:
    WavReader(FilePtr file, WavHeader header);

    FilePtr file_;
    WavHeader header_;
    std::uint64_t left_ = 0;
    std::vector<unsigned char> raw_;
};

// The engine's acceptance rules, shared by read_wav_sel and probe_wav:
// 1 to 64 channels ("E_CHANNELS"); integer of 8, 16, 24 or 32 bits or
// float of 32 bits, in a container of that width ("E_UNSUPPORTED").
Status check_channel_count(const WavHeader& h);
Status check_sample_format(const WavHeader& h);
// The frames that the channels chosen (0-based; none: a mono or stereo
// file whole) have in the file: a last partial frame counts when every
// chosen channel has its sample in it. The channels' errors are
// read_wav_sel's.
Result<std::uint64_t> selected_frames(const WavHeader& h, const std::vector<std::uint32_t>& channels);
// What reading `frames` frames of `selected` channels at `rate_hz` holds in
// memory: each channel's samples, with room for the conversion to 48 kHz.
std::uint64_t read_bytes(std::uint64_t frames, std::uint32_t rate_hz, std::size_t selected);
// E_IO "too_long" when reading `frames` frames of the file's `selected`
// channels holds more than `memory_bytes`: refused from the header, before
// anything is read.
Status check_read_memory(const WavHeader& h, std::uint64_t frames, std::size_t selected, std::uint64_t memory_bytes);

// Little-endian field access for the container code.
inline std::uint16_t le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Sample decoders: `at` reads one sample of `kBytes` bytes. Integers come
// signed at their own scale (8-bit data centred on 0).
struct DecodeU8 {
    static constexpr std::size_t kBytes = 1;
    static std::int32_t at(const unsigned char* p) { return static_cast<std::int32_t>(p[0]) - 128; }
};
struct DecodeI16 {
    static constexpr std::size_t kBytes = 2;
    static std::int32_t at(const unsigned char* p) { return static_cast<std::int16_t>(le16(p)); }
};
struct DecodeI24 {
    static constexpr std::size_t kBytes = 3;
    static std::int32_t at(const unsigned char* p) {
        const auto u = static_cast<std::uint32_t>(p[0]) << 8 | static_cast<std::uint32_t>(p[1]) << 16 |
                       static_cast<std::uint32_t>(p[2]) << 24;
        return static_cast<std::int32_t>(u) >> 8;
    }
};
struct DecodeI32 {
    static constexpr std::size_t kBytes = 4;
    static std::int32_t at(const unsigned char* p) { return static_cast<std::int32_t>(le32(p)); }
};
struct DecodeF32 {
    static constexpr std::size_t kBytes = 4;
    static float at(const unsigned char* p) { return std::bit_cast<float>(le32(p)); }
};

// Calls `fn` with the decoder of a format that passed check_sample_format.
template <typename Fn>
auto with_decoder(const WavHeader& h, Fn&& fn) {
    if (h.format == SampleFormat::Float) return fn(DecodeF32{});
    switch (h.container_bytes()) {
    case 1: return fn(DecodeU8{});
    case 2: return fn(DecodeI16{});
    case 3: return fn(DecodeI24{});
    default: return fn(DecodeI32{});
    }
}

template <typename D>
inline constexpr bool kIsFloatDecoder = std::is_same_v<D, DecodeF32>;

} // namespace zuvo
