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

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace zuvo {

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
    std::uint64_t samples_left() const { return left_; }

    // Read the next samples into `out`, as many as fit and remain; 0 at the
    // end of the data. Integers come signed at their own scale (8-bit data
    // centred on 0), for containers of 1 to 4 bytes; floats only for 32-bit
    // float files.
    Result<std::size_t> read_int(std::span<std::int32_t> out);
    Result<std::size_t> read_float(std::span<float> out);

private:
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };

    WavReader(std::unique_ptr<std::FILE, Closer> file, WavHeader header);
    Result<std::size_t> read_raw(std::size_t max_samples);

    std::unique_ptr<std::FILE, Closer> file_;
    WavHeader header_;
    std::uint64_t left_ = 0;
    std::vector<unsigned char> raw_;
};

// The engine's acceptance rules, shared by read_wav_sel and probe_wav:
// 1 to 64 channels ("E_CHANNELS"); integer of 8, 16, 24 or 32 bits or
// float of 32 bits, in a container of that width ("E_UNSUPPORTED").
Status check_channel_count(const WavHeader& h);
Status check_sample_format(const WavHeader& h);

// Little-endian field access for the container code.
inline std::uint16_t le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

} // namespace zuvo
