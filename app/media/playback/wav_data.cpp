/*
 * Maps a whole WAV file into memory and converts samples to float only when they are read. open()
 * walks the chunks once and sets the fields that the const readers then work from. The map belongs
 * to file_, so data_ is valid only as long as its WavData lives.
 */
#include "media/playback/wav_data.h"

#include <cstring>
#include <optional>
#include <string_view>

#include "base/riff.h"

namespace zuvo::app {

namespace {

// The top byte is cast first, as shifting it by 24 as an int could overflow.
std::uint32_t u32(const uchar* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
std::uint16_t u16(const uchar* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

} // namespace

WavOpening WavData::open(const QString& path) {
    std::shared_ptr<WavData> wav(new WavData);
    wav->file_.setFileName(path);
    if (!wav->file_.open(QIODevice::ReadOnly)) {
        return wav->file_.errorString();
    }
    const qint64 size = wav->file_.size();
    // A file too short for a RIFF header, or one that cannot be mapped, becomes an empty view and
    // is refused below.
    const uchar* base = size >= 12 ? wav->file_.map(0, size) : nullptr;
    riff::Reader riff(std::string_view(reinterpret_cast<const char*>(base), base ? size : 0));
    if (!riff.isWave()) {
        return QStringLiteral("not a RIFF/WAVE file");
    }
    std::optional<riff::Format> format;
    // A data chunk counts only after a readable format chunk; one that comes earlier is passed
    // over.
    while (const std::optional<riff::Chunk> chunk = riff.next()) {
        if (chunk->is("fmt ") && chunk->whole()) {
            if (std::optional<riff::Format> f = riff.format(*chunk)) format = f;
        } else if (chunk->is("data") && format) {
            wav->channels_ = format->channels;
            wav->rateHz_ = static_cast<int>(format->rateHz);
            wav->bytesPerSample_ = format->bitsPerSample / 8;
            wav->float_ = format->tag == 3;
            const bool intOk = format->tag == 1 && wav->bytesPerSample_ >= 2 && wav->bytesPerSample_ <= 4;
            const bool floatOk = format->tag == 3 && wav->bytesPerSample_ == 4;
            if ((!intOk && !floatOk) || wav->channels_ < 1 || wav->rateHz_ < 1) {
                return QStringLiteral("unsupported sample format");
            }
            wav->data_ = base + chunk->bodyAt;
            // The division drops an incomplete last frame: 10 bytes of 16-bit stereo make 2
            // frames.
            wav->frames_ = chunk->held / (wav->bytesPerSample_ * wav->channels_);
            return std::shared_ptr<const WavData>(std::move(wav));
        }
    }
    return QStringLiteral("no audio data");
}

// Checks no range; callers keep frame and channel within the file.
float WavData::sample(std::int64_t frame, int channel) const {
    const uchar* p = data_ + (frame * channels_ + channel) * bytesPerSample_;
    if (float_) {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    switch (bytesPerSample_) {
    case 2:
        return static_cast<std::int16_t>(u16(p)) / 32768.0f;
    case 3:
        // The three bytes go to the top of the word so that the sign bit lands in bit 31: 0x400000
        // becomes 0x40000000, or 0.5.
        return static_cast<std::int32_t>(std::uint32_t(p[0]) << 8 | std::uint32_t(p[1]) << 16 |
                                         std::uint32_t(p[2]) << 24) /
               2147483648.0f;
    default:
        return static_cast<std::int32_t>(u32(p)) / 2147483648.0f;
    }
}

std::int64_t WavData::addStereo(std::int64_t first, std::int64_t count, float gain, float* out) const {
    if (first < 0 || first >= frames_ || count <= 0) return 0;
    const std::int64_t n = std::min(count, frames_ - first);
    // A mono file gives its one channel to both sides.
    const int right = channels_ > 1 ? 1 : 0;
    for (std::int64_t i = 0; i < n; ++i) {
        out[2 * i] += sample(first + i, 0) * gain;
        out[2 * i + 1] += sample(first + i, right) * gain;
    }
    return n;
}

void WavData::touch(std::int64_t first, std::int64_t count) const {
    constexpr std::int64_t kPage = 4096;
    if (first < 0 || first >= frames_ || count <= 0) return;
    const std::int64_t frameBytes = std::int64_t(bytesPerSample_) * channels_;
    const std::int64_t begin = first * frameBytes;
    const std::int64_t end = std::min(first + count, frames_) * frameBytes;
    unsigned sum = 0;
    for (std::int64_t at = begin; at < end; at += kPage) sum += data_[at];
    // Steps start at begin, not at a page boundary, so they can miss the last page.
    sum += data_[end - 1];
    // The volatile read keeps the compiler from dropping the loads.
    static_cast<void>(*static_cast<volatile unsigned*>(&sum));
}

} // namespace zuvo::app
