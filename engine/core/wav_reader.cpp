/*
 * Opens a WAV file, validates its header and hands out its raw samples in blocks. WavReader::open
 * walks the chunks up to "data", passing each format chunk to parse_fmt, and leaves the file at
 * the first sample. From then on the file position and `left_`, the samples still to deliver, move
 * together: read_block advances both, and seek_samples sets both for a new range.
 */
#include "core/wav_reader.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace zuvo {

namespace {

constexpr std::size_t kFmtPlain = 16;
constexpr std::size_t kFmtExtensible = 40;

EngineError bad_format(std::string message) {
    return EngineError::make(ErrorCode::E_WAV_FORMAT, message);
}

// Tells a real read error from a file that ended early, for instance one shortened after it was
// opened. EIO stands in when the stream has its error flag set but errno is 0.
EngineError read_failure(std::FILE* f) {
    if (std::ferror(f)) return EngineError::from_errno(errno ? errno : EIO);
    return EngineError::make(ErrorCode::E_IO, "sfârșit neașteptat al fișierului");
}

// Reads exactly `n` bytes at `pos`; false when the file ends first.
bool read_at(std::FILE* f, std::uint64_t pos, unsigned char* out, std::size_t n) {
    if (fseeko(f, static_cast<off_t>(pos), SEEK_SET) != 0) return false;
    return std::fread(out, 1, n, f) == n;
}

std::string hex16(std::uint16_t v) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string s = "0x";
    for (int shift = 12; shift >= 0; shift -= 4) s.push_back(kHex[(v >> shift) & 0xF]);
    return s;
}

// `p` must hold 40 readable bytes whatever `len` says; `len` is the length the chunk declares.
Status parse_fmt(const unsigned char* p, std::size_t len, WavHeader& h) {
    h.format_tag = le16(p);
    h.channels = le16(p + 2);
    h.rate = le32(p + 4);
    const std::uint16_t block_align = le16(p + 12);
    h.container_bits = le16(p + 14);
    h.bits = h.container_bits;
    std::uint16_t code = h.format_tag;
    if (h.format_tag == 0xFFFE) {
        if (len < kFmtExtensible || le16(p + 16) < 22)
            return bad_format("bloc fmt extensibil prea scurt");
        const std::uint16_t valid = le16(p + 18);
        if (valid > h.container_bits)
            return bad_format("biți valizi (" + std::to_string(valid) + ") peste container (" +
                              std::to_string(h.container_bits) + ")");
        // A valid-bits field of 0 keeps the container width; 24 valid bits in a 32-bit container
        // give bits = 24.
        if (valid != 0) h.bits = valid;
        h.channel_mask = le32(p + 20);
        // The first two bytes of the sub-format GUID carry the format code; the other 14 must
        // match the fixed tail.
        code = le16(p + 24);
        if (std::memcmp(p + 26, kWavGuidTail, sizeof kWavGuidTail) != 0)
            return bad_format("subformat WAV necunoscut");
    }
    if (code == 1)
        h.format = SampleFormat::Int;
    else if (code == 3)
        h.format = SampleFormat::Float;
    else
        return bad_format("format WAV necunoscut (etichetă " + hex16(code) + ")");
    // Zero bits would make container_bytes() 0, by which open() divides.
    if (h.container_bits == 0) return bad_format("0 biți pe eșantion");
    if (h.rate == 0) return bad_format("rată de eșantionare 0");
    // A file with 0 channels passes here and is left to check_channel_count. Stereo 24-bit needs
    // an alignment of 2 * 3 = 6.
    if (h.channels > 0 && block_align != h.channels * h.container_bytes())
        return bad_format("aliniere de bloc " + std::to_string(block_align) + " nepotrivită pentru " +
                          std::to_string(h.channels) + " canale de " +
                          std::to_string(h.container_bits) + " biți");
    return {};
}

} // namespace

Result<WavReader> WavReader::open(const std::filesystem::path& path) {
    auto opened = open_regular_file(path);
    ZUVO_TRY(opened);
    FilePtr file = std::move(*opened);
    std::FILE* f = file.get();
    struct stat st {};
    if (fstat(fileno(f), &st) != 0) return EngineError::from_errno(errno);
    const auto file_size = static_cast<std::uint64_t>(st.st_size);

    unsigned char riff[12];
    if (!read_at(f, 0, riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        return bad_format("fișierul nu este RIFF/WAVE");

    WavHeader h;
    bool have_fmt = false;
    std::uint64_t pos = 12;
    for (;;) {
        unsigned char chunk[8];
        if (!read_at(f, pos, chunk, sizeof chunk))
            return bad_format(have_fmt ? "lipsește blocul data" : "lipsește blocul fmt");
        const std::uint32_t len = le32(chunk + 4);
        const std::uint64_t body = pos + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (len < kFmtPlain) return bad_format("bloc fmt prea scurt (" + std::to_string(len) + " octeți)");
            // Zero-filled because a plain chunk may supply as few as 16 of these bytes.
            unsigned char fmt[kFmtExtensible] = {};
            const std::size_t n = std::min<std::size_t>(len, kFmtExtensible);
            if (!read_at(f, body, fmt, n)) return bad_format("bloc fmt trunchiat");
            ZUVO_TRY(parse_fmt(fmt, len, h));
            have_fmt = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // The format must be known by now: the sample count below depends on its container
            // width.
            if (!have_fmt) return bad_format("lipsește blocul fmt înaintea blocului data");
            // A body starting at or past the end has 0 bytes available instead of a wrapped
            // difference.
            const std::uint64_t available = file_size > body ? file_size - body : 0;
            if (len > available)
                return bad_format("fișier trunchiat: blocul data declară " + std::to_string(len) +
                                  " octeți, fișierul mai are " + std::to_string(available));
            h.data_offset = body;
            h.data_bytes = len;
            // Trailing bytes short of a whole sample are dropped: 7 bytes of 16-bit data are 3
            // samples.
            h.total_samples = len / h.container_bytes();
            break;
        }
        pos = body + len + (len & 1u);
    }
    if (fseeko(f, static_cast<off_t>(h.data_offset), SEEK_SET) != 0) return EngineError::from_errno(errno);
    return WavReader(std::move(file), h);
}

// Without a seek_samples call the reader covers the whole data chunk.
WavReader::WavReader(FilePtr file, WavHeader header)
    : file_(std::move(file)), header_(header), left_(header.total_samples) {}

Status WavReader::seek_samples(std::uint64_t first, std::uint64_t count) {
    // Clamped first so that the subtraction below cannot wrap. Of 100 samples, first 90 and count
    // 20 leave 10; first 200 leaves 0, and the next block is empty.
    first = std::min(first, header_.total_samples);
    const std::uint64_t at = header_.data_offset + first * header_.container_bytes();
    if (fseeko(file_.get(), static_cast<off_t>(at), SEEK_SET) != 0) return EngineError::from_errno(errno);
    left_ = std::min(count, header_.total_samples - first);
    return {};
}

Result<std::span<const unsigned char>> WavReader::read_block(std::size_t max_samples) {
    // The minimum is taken in 64 bits before narrowing, so a large `left_` is not cut short.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(max_samples, left_));
    const std::size_t bytes = n * header_.container_bytes();
    raw_.resize(bytes);
    if (bytes > 0 && std::fread(raw_.data(), 1, bytes, file_.get()) != bytes) return read_failure(file_.get());
    // Lowered only after a complete read; a failed one leaves the count as it was.
    left_ -= n;
    return std::span<const unsigned char>(raw_.data(), bytes);
}

} // namespace zuvo
