/*
 * Maps a WAV file into memory, walks its chunks up to the sample data and decodes the wanted
 * channels into separate float lists. The format chunk has to come before the data chunk, because
 * the walk ends at the data and a format still at its zero defaults is refused. The decoded
 * samples are copies, so the result outlives the mapping, which ends with the local QFile.
 */
#include "checks/wav_reader.h"

#include <QFile>

#include <cstdint>
#include <cstring>

namespace zuvo::app::checks {

namespace {

// The top byte is widened to unsigned before its shift, since 0x80 or more shifted by 24 does not
// fit a signed int.
std::uint32_t u32(const uchar* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }
std::uint16_t u16(const uchar* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

struct Format {
    std::uint16_t code = 0;
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint16_t bits = 0;
};

float decodeSample(const uchar* p, int bits, int code) {
    if (bits == 16) return float(std::int16_t(u16(p))) / 32768.0f;
    if (bits == 24) {
        std::int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
        // Sign extension from 24 to 32 bits: FF FF FF reads as 16777215, less 16777216 gives -1.
        if (p[2] & 0x80) v -= 1 << 24;
        return float(v) / 8388608.0f;
    }
    if (bits == 32 && code == 3) {
        float f;
        const std::uint32_t raw = u32(p);
        std::memcpy(&f, &raw, 4);
        return f;
    }
    // 32-bit integers are divided as double, which holds them exactly, so rounding happens once,
    // in the conversion to float.
    return float(double(std::int32_t(u32(p))) / 2147483648.0);
}

} // namespace

std::optional<DecodedWav> readWav(const QString& path, std::optional<int> channel) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const qint64 size = file.size();
    if (size <= 44) return std::nullopt;
    const uchar* bytes = file.map(0, size);
    if (!bytes) return std::nullopt;

    Format fmt;
    qint64 pos = 12;
    qint64 dataStart = -1;
    qint64 dataLen = 0;
    while (true) {
        // A file that runs out before a data chunk ends here, also when a chunk's stated size
        // carried `pos` past the end.
        if (size - pos < 8) return std::nullopt;
        const uchar* head = bytes + pos;
        const qint64 chunkSize = u32(head + 4);
        const qint64 body = pos + 8;
        if (std::memcmp(head, "fmt ", 4) == 0) {
            // Every field read must lie inside the chunk and the file.
            if (chunkSize < 16 || body + 16 > size) return std::nullopt;
            fmt.code = u16(bytes + body);
            fmt.channels = u16(bytes + body + 2);
            fmt.rate = u32(bytes + body + 4);
            fmt.bits = u16(bytes + body + 14);
            // 0xFFFE marks the extensible format, whose real code is the first two bytes of the
            // subformat, 24 bytes into the chunk.
            if (fmt.code == 0xFFFE && chunkSize >= 26) {
                if (body + 26 > size) return std::nullopt;
                fmt.code = u16(bytes + body + 24);
            }
        } else if (std::memcmp(head, "data", 4) == 0) {
            dataStart = body;
            // A stated length beyond the file is cut to what is there: 1000 stated with 600 left
            // gives 600.
            dataLen = std::min(chunkSize, size - body);
            break;
        }
        // Chunks are padded to an even length, so one of 5 bytes moves the walk on by 6.
        pos = body + chunkSize + (chunkSize % 2);
    }

    if (fmt.channels == 0 || fmt.bits == 0 || dataLen <= 0) return std::nullopt;
    const int bytesPerSample = fmt.bits / 8;
    if (bytesPerSample == 0) return std::nullopt;
    // Depths below 32 bits other than 16 and 24 are refused: 20 bits would divide to 2 bytes and
    // be misread as 16-bit.
    if (bytesPerSample < 4 && fmt.bits != 16 && fmt.bits != 24) return std::nullopt;
    if (channel && (*channel < 0 || *channel >= fmt.channels)) return std::nullopt;

    const qint64 frameSize = qint64(bytesPerSample) * fmt.channels;
    DecodedWav wav;
    wav.rate = int(fmt.rate);
    wav.channels = fmt.channels;
    // Whole frames only: 20 bytes of 24-bit stereo make 3 frames of 6 bytes, and the last 2 bytes
    // are dropped.
    wav.frames = dataLen / frameSize;
    std::vector<int> wanted;
    if (channel) wanted.push_back(*channel);
    else
        for (int c = 0; c < fmt.channels; ++c) wanted.push_back(c);
    for (const int c : wanted) {
        std::vector<float> samples(std::size_t(wav.frames), 0.0f);
        // Starts at the channel's first sample and steps by a whole frame; for channel 1 of 24-bit
        // stereo, bytes 3, 9, 15.
        const uchar* p = bytes + dataStart + qint64(c) * bytesPerSample;
        for (long long f = 0; f < wav.frames; ++f, p += frameSize)
            samples[std::size_t(f)] = decodeSample(p, fmt.bits, fmt.code);
        wav.data.push_back(std::move(samples));
    }
    return wav;
}

} // namespace zuvo::app::checks
