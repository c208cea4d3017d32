/*
 * Reads chosen channels of a WAV file into one float buffer per channel, at the file's own rate,
 * and tells from a header alone how many frames and how much memory that takes.
 * WavSelectionReader::open checks the header and fixes the channels and the frame count; each read
 * then clamps its range, checks the memory, sizes the buffers, seeks and decodes. read_wav_sel
 * does both in one call. The reads of one reader share its file position, so each seeks before
 * decoding. Errors from open and read pass through of_file, which adds the path.
 */
#include "core/wav.h"

#include "core/clip_buffer.h"
#include "core/wav_reader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace zuvo {

Status check_channel_count(const WavHeader& h) {
    if (h.channels < 1 || h.channels > kMaxWavChannels)
        return EngineError::make(ErrorCode::E_CHANNELS, std::to_string(h.channels) + " canale; sunt acceptate 1–" +
                                                            std::to_string(kMaxWavChannels));
    return {};
}

// Samples must fill their container: 24 bits stored in 32 are refused, and so is float of any
// width but 32.
Status check_sample_format(const WavHeader& h) {
    const bool is_int = h.format == SampleFormat::Int;
    const bool width_ok = is_int ? (h.bits == 8 || h.bits == 16 || h.bits == 24 || h.bits == 32) : h.bits == 32;
    if (!width_ok || h.container_bits != h.bits)
        return EngineError::make(ErrorCode::E_UNSUPPORTED, std::string("format WAV neacceptat: ") +
                                                               (is_int ? "Int " : "Float ") +
                                                               std::to_string(h.bits) + " biți");
    return {};
}

namespace {

constexpr std::size_t kReadBlockFrames = 16384;

// Sets `chosen` only on success, and then it holds at least one channel. Without a request, a mono
// file gives {0} and a stereo file {0, 1}; with more channels there is no default.
Status check_selection(const std::vector<std::uint32_t>& channels, std::uint16_t n,
                       std::vector<std::uint32_t>& chosen) {
    if (channels.empty()) {
        if (n >= 3)
            return EngineError::make(ErrorCode::E_CHANNELS,
                                     std::to_string(n) + " canale; alege canalul (pista mono per canal)");
        chosen = n == 1 ? std::vector<std::uint32_t>{0} : std::vector<std::uint32_t>{0, 1};
        return {};
    }
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const std::uint32_t c = channels[i];
        // Channels count from 0 here and from 1 in the message. The sum is widened to 64 bits so
        // that the largest 32-bit number does not wrap to 0.
        if (c >= n)
            return EngineError::make(ErrorCode::E_CHANNELS,
                                     "canalul " + std::to_string(std::uint64_t{c} + 1) +
                                         " nu există (fișierul are " + std::to_string(n) + " canale)");
        // Searches only the entries before i, so that a channel is not taken for its own
        // duplicate.
        if (std::find(channels.begin(), channels.begin() + static_cast<std::ptrdiff_t>(i), c) !=
            channels.begin() + static_cast<std::ptrdiff_t>(i))
            return EngineError::make(ErrorCode::E_CHANNELS,
                                     "canalul " + std::to_string(std::uint64_t{c} + 1) + " e ales de două ori");
    }
    chosen = channels;
    return {};
}

// Reads every block and copies the selected channels of its interleaved
// samples into `out` (pre-sized). Blocks start on a frame boundary.
// `all_finite` turns false when a float sample is NaN or infinite.
template <typename D>
Status read_selected(WavReader& reader, std::size_t n, const std::vector<std::uint32_t>& chosen, double scale,
                     Audio& out, bool& all_finite) {
    // |x| <= max is false for NaN and infinity.
    constexpr float kMax = std::numeric_limits<float>::max();
    // A non-finite sample does not stop the decoding. The flag only gathers the fact, and
    // read_range looks for the place afterwards.
    bool finite = true;
    std::size_t frame = 0;
    for (;;) {
        // Asking for a multiple of n samples keeps each channel at the same offset in every block.
        auto block = reader.read_block(kReadBlockFrames * n);
        if (!block) return std::move(block).error();
        const std::size_t count = block->size() / D::kBytes;
        if (count == 0) break;
        const unsigned char* raw = block->data();
        for (std::size_t k = 0; k < chosen.size(); ++k) {
            float* dst = out.channels[k].data() + frame;
            // Steps through one channel of the interleaved block: in a stereo file, channel 1
            // takes samples 1, 3, 5 and so on.
            for (std::size_t i = chosen[k]; i < count; i += n) {
                if constexpr (kIsFloatDecoder<D>) {
                    const float v = D::at(raw + i * D::kBytes);
                    finite &= std::fabs(v) <= kMax;
                    *dst++ = v;
                } else
                    *dst++ = static_cast<float>(D::at(raw + i * D::kBytes) * scale);
            }
        }
        frame += count / n;
    }
    // A file that ends early leaves silence, in a buffer used before too.
    for (auto& channel : out.channels)
        std::fill(channel.begin() + static_cast<std::ptrdiff_t>(std::min(frame, channel.size())), channel.end(), 0.0f);
    all_finite = finite;
    return {};
}

// Room for the conversion to the project rate within each channel's buffer
// of `frames` frames (a source below 48 kHz becomes longer).
std::uint64_t conversion_room(std::uint64_t frames, std::uint32_t rate_hz) {
    // For 44100 frames at 44100 Hz this gives 44101 * 48000 / 44100 + 2 = 48003 frames. At 48 kHz
    // and above it gives 0, as the audio does not grow, and so does a rate of 0, which cannot be a
    // divisor.
    return rate_hz != 0 && rate_hz < kProjectRate ? (frames + 1) * kProjectRate / rate_hz + 2 : 0;
}

EngineError too_long_to_read(std::uint64_t samples) {
    EngineError error =
        EngineError::make(ErrorCode::E_IO, "memorie insuficientă pentru " + std::to_string(samples) + " eșantioane");
    error.reason = ErrorReason::TooLong;
    return error;
}

// The frames of the selected channels in the whole file: a last partial
// frame counts when every selected channel has its sample.
Result<std::uint64_t> selection_frames(const WavHeader& h, const std::vector<std::uint32_t>& chosen) {
    // With 7 samples in 2 channels, full is 3 and extra is 1: channel 0 alone has 4 frames,
    // channel 1 alone has 3, and both together are refused as unequal.
    const std::uint64_t full = h.total_samples / h.channels;
    const std::uint64_t extra = h.total_samples % h.channels;
    const auto in_extra = std::count_if(chosen.begin(), chosen.end(), [&](std::uint32_t c) { return c < extra; });
    if (in_extra == 0)
        return full;
    if (static_cast<std::size_t>(in_extra) == chosen.size())
        return full + 1;
    return EngineError::make(ErrorCode::E_WAV_FORMAT, "fișier trunchiat: canale inegale");
}

// A reader's failure as read_wav_sel gives it: a file-system failure is a
// "read" one, and the error names the file.
EngineError of_file(EngineError error, const std::filesystem::path& path) {
    // A reason already set is kept, so a TooLong error from the memory check is not turned into a
    // Read one.
    if (error.code == ErrorCode::E_IO && !error.reason)
        error.reason = ErrorReason::Read;
    if (!error.path)
        error.path = path.string();
    return error;
}

} // namespace

// The header must have passed check_channel_count, since selection_frames divides by the channel
// count.
Result<std::uint64_t> selected_frames(const WavHeader& h, const std::vector<std::uint32_t>& channels) {
    std::vector<std::uint32_t> chosen;
    ZUVO_TRY(check_selection(channels, h.channels, chosen));
    return selection_frames(h, chosen);
}

std::uint64_t read_bytes(std::uint64_t frames, std::uint32_t rate_hz, std::size_t selected) {
    // The product is worked in 128 bits and capped at the largest 64-bit value. At 48 kHz the
    // conversion room is 0, so frames + 1 decides: 999 frames of two channels need 1000 * 2 * 4 =
    // 8000 bytes.
    const unsigned __int128 bytes = static_cast<unsigned __int128>(std::max(frames + 1, conversion_room(frames, rate_hz))) *
                                    selected * sizeof(float);
    return bytes > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(bytes);
}

Status check_read_memory(const WavHeader& h, std::uint64_t frames, std::size_t selected, std::uint64_t memory_bytes) {
    // A need equal to the limit passes. The error counts the samples of all the file's channels,
    // not just the selected ones.
    if (read_bytes(frames, h.rate, selected) > memory_bytes)
        return too_long_to_read(frames * h.channels);
    return {};
}

Result<WavSelection> read_wav_sel(const std::filesystem::path& path, const std::vector<std::uint32_t>& channels,
                                  const FrameRange& range) {
    auto reader = WavSelectionReader::open(path, channels);
    ZUVO_TRY(reader);
    return reader->read(range);
}

Result<WavSelectionReader> WavSelectionReader::open(const std::filesystem::path& path,
                                                    const std::vector<std::uint32_t>& channels) {
    auto opened = WavReader::open(path);
    if (!opened)
        return of_file(std::move(opened).error(), path);
    WavSelectionReader out;
    out.path_ = path;
    out.reader_ = std::make_unique<WavReader>(std::move(*opened));
    const WavHeader& h = out.reader_->header();
    const auto checked = [&]() -> Status {
        // The order matters: the channel count is a divisor later on, and selection_frames needs
        // the list that check_selection fills.
        ZUVO_TRY(check_channel_count(h));
        ZUVO_TRY(check_selection(channels, h.channels, out.chosen_));
        ZUVO_TRY(check_sample_format(h));
        auto frames = selection_frames(h, out.chosen_);
        ZUVO_TRY(frames);
        out.frames_ = *frames;
        return {};
    }();
    if (!checked)
        return of_file(std::move(checked).error(), path);
    return out;
}

// Defined here, where WavReader is a complete type, as destroying it through its owning pointer
// requires.
WavSelectionReader::WavSelectionReader(WavSelectionReader&&) noexcept = default;
WavSelectionReader& WavSelectionReader::operator=(WavSelectionReader&&) noexcept = default;
WavSelectionReader::~WavSelectionReader() = default;

std::uint32_t WavSelectionReader::rate() const { return reader_->header().rate; }
std::uint16_t WavSelectionReader::file_channels() const { return reader_->header().channels; }

Result<WavSelection> WavSelectionReader::read(const FrameRange& range, std::vector<std::vector<float>> spare) {
    auto read = read_range(range, std::move(spare));
    if (!read)
        return of_file(std::move(read).error(), path_);
    return read;
}

Result<WavSelection> WavSelectionReader::read_range(const FrameRange& range, std::vector<std::vector<float>> spare) {
    WavReader& reader = *reader_;
    const WavHeader& h = reader.header();
    // Sample s belongs to file channel s mod n.
    const std::size_t n = h.channels;
    // first is clamped before it is subtracted, so the difference cannot wrap. With 1000 frames, a
    // range of 200 from 900 gives 100 frames, and one from 1200 gives first 1000 and count 0.
    const std::uint64_t first = std::min(range.first, frames_);
    const std::uint64_t count = std::min(range.count.value_or(frames_), frames_ - first);
    WavSelection result;
    result.file_channels = h.channels;
    result.file_frames = frames_;
    result.audio.rate = h.rate;
    // Checked before allocating, because a system may grant more memory than it has and fail only
    // when the pages are written.
    ZUVO_TRY(check_read_memory(h, count, chosen_.size(), physical_memory_bytes()));
    try {
        const std::size_t room = std::max<std::uint64_t>(count, conversion_room(count, h.rate));
        result.audio.channels = std::move(spare);
        // Surplus spare buffers are dropped and missing ones are added empty.
        result.audio.channels.resize(chosen_.size());
        for (auto& channel : result.audio.channels) {
            // Resizing within the capacity cannot reallocate. A buffer that is too small is
            // replaced instead of grown, as growing would copy old samples that are about to be
            // overwritten.
            if (channel.capacity() >= room)
                channel.resize(count); // written whole below: no zeros needed
            else
                channel = clip_buffer(count, room);
        }
    } catch (const std::bad_alloc&) {
        // Gives the same error as the memory check, so callers see one kind of failure for a
        // source that does not fit.
        return too_long_to_read(count * n);
    }
    // The range's last frame may be the file's partial one.
    ZUVO_TRY(reader.seek_samples(first * n, std::min(count * n, h.total_samples - first * n)));

    // Brings integer samples to the range from -1 to 1: for 16 bits the scale is 1/32768, so
    // -32768 becomes -1.0. Float samples are stored unscaled.
    const double scale = std::ldexp(1.0, -(static_cast<int>(h.bits) - 1));
    bool all_finite = true;
    // The lambda is instantiated for the decoder's type, so the sample format is chosen once per
    // read and not for each sample.
    ZUVO_TRY(with_decoder(h, [&](auto decoder) {
        return read_selected<decltype(decoder)>(reader, n, chosen_, scale, result.audio, all_finite);
    }));
    if (!all_finite) {
        // Goes through the result channel by channel, so the first hit is not necessarily the
        // earliest in time. The number treats the selected channels as laid end to end: with 1000
        // frames in the file and a range from 100, index 5 of the second channel is 1000 + 100 + 5
        // = 1105.
        for (std::size_t k = 0; k < result.audio.channels.size(); ++k) {
            const auto& ch = result.audio.channels[k];
            for (std::size_t f = 0; f < ch.size(); ++f)
                if (!std::isfinite(ch[f]))
                    return EngineError::make(ErrorCode::E_WAV_FORMAT,
                                             "valoare non-finită la eșantionul " +
                                                 std::to_string(k * frames_ + first + f));
        }
    }
    return result;
}

} // namespace zuvo
