/*
 * Writes WAV files along two paths that share the header code. Integer PCM goes through write_wav,
 * which encodes and writes the whole Audio in one call; 32-bit float goes through WavF32Writer,
 * which takes its frames in any number of put() calls between open() and commit(). Both check the
 * channels and compute the final header before opening the output, since the lengths are written
 * up front and not corrected later. The output is a ReplacingFile, and an error on the way returns
 * before its commit().
 */
#include "core/wav.h"

#include "core/fileio.h"
#include "core/wav_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace zuvo {

namespace {

// `bits` is a multiple of 8, as the code takes bits / 8 for the bytes of a sample. `extensible`
// chooses the 40-byte format chunk over the 16-byte one.
struct Layout {
    std::uint16_t bits;
    bool is_float;
    bool extensible;
};

constexpr std::size_t kWriteBlockFrames = 16384;

// Little-endian header fields written at a running position.
class HeaderBytes {
public:
    void u16(std::uint16_t v) { put(v, 2); }
    void u32(std::uint32_t v) { put(v, 4); }
    // The array type admits four characters and their terminator, so a literal of another length
    // does not compile; the terminator is not copied.
    void tag(const char (&t)[5]) { std::memcpy(bytes_.data() + size_, t, 4), size_ += 4; }
    void raw(const unsigned char* p, std::size_t n) { std::memcpy(bytes_.data() + size_, p, n), size_ += n; }
    // Overwrites a field already written and leaves the running position alone.
    void patch_u32(std::size_t offset, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_[offset + i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
    }
    const unsigned char* data() const { return bytes_.data(); }
    std::size_t size() const { return size_; }

private:
    void put(std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) bytes_[size_++] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
    }
    // Exactly the extensible header: 12 + 8 + 40 + 8 bytes. A plain one takes 44. The writers
    // above do not check the bound, so another field needs a larger array.
    std::array<unsigned char, 68> bytes_{};
    std::size_t size_ = 0;
};

// The header with both lengths 0; the data length field is its last 4 bytes.
HeaderBytes header(const Layout& layout, std::uint16_t channels, std::uint32_t rate) {
    const std::uint16_t bytes = layout.bits / 8;
    HeaderBytes h;
    h.tag("RIFF");
    h.u32(0);
    h.tag("WAVE");
    h.tag("fmt ");
    h.u32(layout.extensible ? 40 : 16);
    h.u16(layout.extensible ? 0xFFFE : (layout.is_float ? 3 : 1));
    h.u16(channels);
    h.u32(rate);
    // Bytes per second: 48000 Hz stereo float gives 48000 * 2 * 4 = 384000.
    h.u32(rate * channels * bytes);
    // This field has 16 bits; check_channels refuses layouts whose frame would not fit in it.
    h.u16(static_cast<std::uint16_t>(channels * bytes));
    h.u16(layout.bits);
    if (layout.extensible) {
        h.u16(22);
        h.u16(layout.bits);
        // The mask sets one bit per channel from the lowest up: 2 channels give 0x3, 6 give 0x3F.
        // Beyond 18 channels it stays at 18 bits and the rest have no speaker position.
        const int named = std::min<int>(channels, 18);
        h.u32((1u << named) - 1u);
        h.u16(layout.is_float ? 3 : 1);
        h.raw(kWavGuidTail, sizeof kWavGuidTail);
    }
    h.tag("data");
    h.u32(0);
    return h;
}

// Rounds half away from zero without a library call: the fraction of a
// value this small is exact.
std::int32_t round_half_away(double x) {
    // The cast drops the fraction towards zero, so `frac` has the sign of `x`: 2.5 becomes 2 + 1 =
    // 3 and -2.5 becomes -2 - 1 = -3. `x` must lie within the int32 range, which to_int ensures by
    // clamping.
    const auto t = static_cast<std::int32_t>(x);
    const double frac = x - t;
    // Branch-free: the low bits of audio are noise to a branch predictor.
    return t + static_cast<std::int32_t>(frac >= 0.5) - static_cast<std::int32_t>(frac <= -0.5);
}

std::int32_t to_int(float sample, double full_scale) {
    // Must come before the clamp, which lets NaN through; converting NaN to an integer is
    // undefined.
    if (std::isnan(sample)) return 0;
    const double clamped = std::clamp(static_cast<double>(sample), -1.0, 1.0);
    // With the 16-bit scale of 32767, 0.5 gives 16383.5 and so 16384, while -1.0 gives -32767:
    // -32768 is never written.
    return round_half_away(clamped * full_scale);
}

// Interleaves `count` frames from `start` into `out`, `Bytes` little-endian
// bytes a sample.
template <std::size_t Bytes, bool IsFloat>
unsigned char* encode(const Audio& audio, std::size_t start, std::size_t count, double full_scale,
                      unsigned char* out) {
    // `out` needs room for count * channels * Bytes bytes. The returned end pointer tells the
    // caller how many were written.
    const std::size_t channels = audio.channels.size();
    for (std::size_t i = start; i < start + count; ++i) {
        for (std::size_t c = 0; c < channels; ++c) {
            const float s = audio.channels[c][i];
            std::uint32_t v;
            if constexpr (IsFloat)
                v = std::bit_cast<std::uint32_t>(s);
            else
                v = static_cast<std::uint32_t>(to_int(s, full_scale));
            // The low bytes of the two's complement value are the narrower integer: -2 in 24 bits
            // is FE FF FF.
            for (std::size_t b = 0; b < Bytes; ++b) out[b] = static_cast<unsigned char>(v >> (8 * b));
            out += Bytes;
        }
    }
    return out;
}

Status check_channels(const Layout& layout, std::size_t channels) {
    // Refusing 0 channels also protects sized_header, which divides by the frame size when it
    // reports a file as too large.
    if (channels == 0) return EngineError::make(ErrorCode::E_WAV_FORMAT, "niciun canal de scris");
    // A frame's byte count has to fit the header's 16-bit block alignment: 16383 float channels
    // take 65532 bytes and pass, 16384 do not.
    if (channels * (layout.bits / 8) > 0xFFFF)
        return EngineError::make(ErrorCode::E_WAV_FORMAT, std::to_string(channels) + " canale nu încap într-un WAV");
    return {};
}

Status check_lengths(const Audio& audio) {
    // The encoders index each channel up to this count without a bound check, so a shorter one
    // must be refused here. Longer channels are cut to it.
    const std::size_t frames = audio.frames();
    for (const auto& ch : audio.channels)
        if (ch.size() < frames)
            return EngineError::make(ErrorCode::E_WAV_FORMAT, "canal mai scurt decât primul");
    return {};
}

// The header of the file `path` of `frames` frames, its lengths filled in,
// the RIFF length counting `trailing_bytes` of chunks after the data too.
Result<HeaderBytes> sized_header(const std::filesystem::path& path, const Layout& layout, std::size_t channels,
                                 std::uint32_t rate, std::size_t frames, std::uint64_t trailing_bytes = 0) {
    // The narrowing relies on the channel count having been checked by the caller.
    HeaderBytes head = header(layout, static_cast<std::uint16_t>(channels), rate);
    const std::uint64_t data_bytes = std::uint64_t{frames} * channels * (layout.bits / 8);
    const auto riff_size = riff_length(head.size(), data_bytes + trailing_bytes);
    if (!riff_size) {
        EngineError error = EngineError::make(ErrorCode::E_IO, "fișierul WAV " + path.string() +
                                                                   " ar depăși 4 GiB (" + std::to_string(data_bytes) +
                                                                   " octeți de date)");
        // The largest frame count that would fit, for the caller to report: stereo float allows
        // (4294967295 - 60) / 8 = 536870904 frames.
        error.max_samples = (0xFFFFFFFFu - (head.size() - 8)) / (channels * (layout.bits / 8));
        return std::move(error).about(ErrorReason::TooLarge, path);
    }
    head.patch_u32(4, *riff_size);
    // Fits in 32 bits, since riff_length has already refused a larger sum.
    head.patch_u32(head.size() - 4, static_cast<std::uint32_t>(data_bytes));
    return head;
}

// Every float file gets the extensible header, mono and stereo included, so its size is always 68
// bytes.
constexpr Layout kFloatLayout{32, true, true};

Status write_wav(const std::filesystem::path& path, const Audio& audio, const Layout& layout) {
    const std::size_t channels = audio.channels.size();
    const std::uint16_t bytes = layout.bits / 8;
    ZUVO_TRY(check_channels(layout, channels));
    ZUVO_TRY(check_lengths(audio));
    const std::size_t frames = audio.frames();
    auto sized = sized_header(path, layout, channels, audio.rate, frames);
    ZUVO_TRY(sized);
    const HeaderBytes& head = *sized;
    // Odd data needs a pad byte, as with 5 mono frames of 24 bits (15 bytes). The RIFF length
    // counts it, the data length does not. Float data is a multiple of 4 bytes, so WavF32Writer
    // has no such step.
    const std::uint64_t pad = (std::uint64_t{frames} * channels * bytes) & 1u;

    ReplacingFile file(path);
    ZUVO_TRY(file.open());
    ZUVO_TRY(file.put(head.data(), head.size()));

    const double full_scale = std::ldexp(1.0, layout.bits - 1) - 1.0;
    std::vector<unsigned char> block(kWriteBlockFrames * channels * bytes);
    for (std::size_t start = 0; start < frames; start += kWriteBlockFrames) {
        const std::size_t count = std::min(kWriteBlockFrames, frames - start);
        unsigned char* const first = block.data();
        // Sample width and kind are template arguments, so the choice is made once per block
        // rather than for each sample.
        unsigned char* p = layout.is_float ? encode<4, true>(audio, start, count, full_scale, first)
                           : bytes == 2    ? encode<2, false>(audio, start, count, full_scale, first)
                                           : encode<3, false>(audio, start, count, full_scale, first);
        ZUVO_TRY(file.put(block.data(), static_cast<std::size_t>(p - block.data())));
    }
    if (pad) {
        const unsigned char zero = 0;
        ZUVO_TRY(file.put(&zero, 1));
    }
    return file.commit();
}

} // namespace

std::optional<std::uint32_t> riff_length(std::size_t header_bytes, std::uint64_t data_bytes) {
    // An odd data length is followed by a pad byte.
    const std::uint64_t length = header_bytes - 8 + data_bytes + (data_bytes & 1u);
    // `data_bytes` is tested on its own as well because a value near 2^64 would wrap `length` to a
    // small number. In range, a 44-byte header with 15 data bytes gives 36 + 15 + 1 = 52.
    if (data_bytes > 0xFFFFFFFFu || length > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<std::uint32_t>(length);
}

std::optional<F32Header> f32_header(std::size_t channels, std::uint64_t frames, std::uint32_t rate,
                                    std::uint64_t trailing_bytes) {
    // These bounds keep the channel count within its 16-bit field and the 64-bit byte product from
    // overflowing.
    if (channels == 0 || channels > 0xFFFF / 4 || frames > 0xFFFFFFFFu || trailing_bytes > 0xFFFFFFFFu)
        return std::nullopt;
    // The path matters only for the error text, which is dropped here, so an empty one will do.
    const auto head = sized_header({}, kFloatLayout, channels, rate, static_cast<std::size_t>(frames), trailing_bytes);
    if (!head) return std::nullopt;
    F32Header out;
    std::memcpy(out.data(), head->data(), out.size());
    return out;
}

void interleave_f32(const float* const* channels, std::size_t channel_count, std::size_t from, std::size_t count,
                    unsigned char* out) {
    if constexpr (std::endian::native == std::endian::little) {
        // A float is held as the file holds it: its bytes are copied.
        if (channel_count == 1) {
            std::memcpy(out, channels[0] + from, count * 4);
        } else if (channel_count == 2) {
            // A stereo frame takes 8 bytes, left at offset 0 and right at 4.
            const float* left = channels[0] + from;
            const float* right = channels[1] + from;
            for (std::size_t i = 0; i < count; ++i) {
                std::memcpy(out + 8 * i, left + i, 4);
                std::memcpy(out + 8 * i + 4, right + i, 4);
            }
        } else {
            for (std::size_t i = from; i < from + count; ++i)
                for (std::size_t c = 0; c < channel_count; ++c, out += 4) std::memcpy(out, channels[c] + i, 4);
        }
    } else {
        // On other byte orders each sample is taken apart by shifts, giving the same file bytes as
        // the copies above.
        for (std::size_t i = from; i < from + count; ++i)
            for (std::size_t c = 0; c < channel_count; ++c) {
                const std::uint32_t v = std::bit_cast<std::uint32_t>(channels[c][i]);
                for (std::size_t b = 0; b < 4; ++b) out[b] = static_cast<unsigned char>(v >> (8 * b));
                out += 4;
            }
    }
}

std::uint64_t max_f32_frames(std::size_t channels) {
    // The header's size does not depend on the channel count, so 1 serves for measuring it. A
    // count of 0 is treated as 1 below to avoid dividing by zero; mono gives 1073741808 frames.
    const std::size_t header_bytes = header(kFloatLayout, 1, kProjectRate).size();
    return (0xFFFFFFFFu - (header_bytes - 8)) / (std::max<std::size_t>(channels, 1) * 4);
}

Status write_wav_f32(const std::filesystem::path& path, const Audio& audio) { return write_wav_f32(path, audio, {}); }

Status write_wav_f32(const std::filesystem::path& path, const Audio& audio,
                     const std::function<void(std::size_t frames)>& wrote, const OutputGate* gate) {
    // Runs of 8 MiB of a stereo file, each told once it is put.
    constexpr std::size_t kRunFrames = std::size_t{1} << 20;
    const std::size_t frames = audio.frames();
    ZUVO_TRY(check_channels(kFloatLayout, audio.channels.size()));
    // Has to precede the writing: put() sees bare pointers and cannot notice a short channel.
    ZUVO_TRY(check_lengths(audio));
    auto writer = WavF32Writer::open(path, audio.channels.size(), frames, audio.rate);
    ZUVO_TRY(writer);
    std::vector<const float*> channels;
    for (const auto& ch : audio.channels) channels.push_back(ch.data());
    for (std::size_t start = 0; start < frames; start += kRunFrames) {
        // Audio without frames skips this loop, so its gate is handed on only in commit().
        ZUVO_TRY(check_gate(gate, "write"));
        const std::size_t count = std::min(kRunFrames, frames - start);
        ZUVO_TRY(writer->put(channels.data(), count));
        // put() reads from the start of the pointers it is given, so they are moved past the
        // frames just written.
        for (const float*& channel : channels) channel += count;
        if (wrote) wrote(count);
    }
    return writer->commit(gate);
}

Result<WavF32Writer> WavF32Writer::open(const std::filesystem::path& path, std::size_t channels, std::size_t frames,
                                        std::uint32_t rate) {
    ZUVO_TRY(check_channels(kFloatLayout, channels));
    // The header states the final length before any sample arrives, so `frames` is a promise that
    // put() and commit() hold the caller to.
    auto head = sized_header(path, kFloatLayout, channels, rate, frames);
    ZUVO_TRY(head);
    WavF32Writer out;
    out.file_ = std::make_unique<ReplacingFile>(path);
    ZUVO_TRY(out.file_->open());
    ZUVO_TRY(out.file_->put(head->data(), head->size()));
    out.channels_ = channels;
    out.frames_ = frames;
    // Blocks the file takes without copying them.
    const std::size_t frame_bytes = channels * 4;
    // At least 16384 frames, and at least the file's buffer size rounded up to whole frames: a
    // buffer of 100 bytes with 8-byte frames would need 13.
    out.block_frames_ = std::max(kWriteBlockFrames, (ReplacingFile::kBufferBytes + frame_bytes - 1) / frame_bytes);
    out.block_.resize(out.block_frames_ * frame_bytes);
    return out;
}

Status WavF32Writer::put(const float* const* channels, std::size_t count) {
    // `written_` never exceeds `frames_`, so the difference cannot wrap. A run that is too long is
    // refused before any of it is written.
    if (count > frames_ - written_) return EngineError::make(ErrorCode::E_WAV_FORMAT, "mai multe cadre decât anunțate");
    for (std::size_t start = 0; start < count; start += block_frames_) {
        const std::size_t n = std::min(block_frames_, count - start);
        interleave_f32(channels, channels_, start, n, block_.data());
        ZUVO_TRY(file_->put(block_.data(), n * channels_ * 4));
    }
    // Counted only once all blocks are put, so a commit() straight after a failed put() is
    // refused.
    written_ += count;
    return {};
}

Status WavF32Writer::commit(const OutputGate* gate) {
    // Too few frames would contradict the lengths in the header, so the target is not replaced.
    if (written_ != frames_) return EngineError::make(ErrorCode::E_WAV_FORMAT, "mai puține cadre decât anunțate");
    return file_->commit(gate);
}

Status write_wav_int(const std::filesystem::path& path, const Audio& audio, int bits) {
    if (bits != 16 && bits != 24) return EngineError::make(ErrorCode::E_UNSUPPORTED, "doar 16/24 biți");
    // Only 16-bit mono and stereo get the plain 44-byte header; 24-bit files and those with more
    // than two channels use the extensible one, which also carries a speaker mask.
    const bool plain = bits == 16 && audio.channels.size() <= 2;
    return write_wav(path, audio, Layout{static_cast<std::uint16_t>(bits), false, !plain});
}

} // namespace zuvo
