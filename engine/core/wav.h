#pragma once
// WAV files in the engine: reading selected channels as 32-bit float, the
// probe answer for the application's import, and the float and 16/24-bit
// integer writers.
//
// Accepted sources: 1 to 64 channels of integer PCM of 8, 16, 24 or 32 bits
// or 32-bit IEEE float, plain or WAVE_FORMAT_EXTENSIBLE. Integers become
// floats by 2^-(bits-1) in 64-bit arithmetic (a 16-bit -32768 is -1.0).

#include "core/audio.h"
#include "core/error.h"
#include "core/fileio.h"
#include "core/json_writer.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuvo {

inline constexpr std::uint16_t kMaxWavChannels = 64;

// What read_wav_sel gives: the selected channels in selection order at the
// file's rate, the file's own channel count and the frames the selected
// channels have in the whole file.
struct WavSelection {
    Audio audio;
    std::uint16_t file_channels = 0;
    std::uint64_t file_frames = 0;
};

// Frames [first, first + count) of a file, cut to the frames it has; no
// count: to its end.
struct FrameRange {
    std::uint64_t first = 0;
    std::optional<std::uint64_t> count;
};

// `channels` are 0-based file channels; an empty list takes a mono or a
// stereo file whole. Only the frames of `range` are read; a non-finite
// sample is named by its place in the whole file.
Result<WavSelection> read_wav_sel(const std::filesystem::path& path, const std::vector<std::uint32_t>& channels,
                                  const FrameRange& range = {});

class WavReader;

// read_wav_sel over one open file, a range at a time: the file is checked
// once, and each read() gives the selected channels of a range of its
// frames. The errors are read_wav_sel's.
class WavSelectionReader {
public:
    static Result<WavSelectionReader> open(const std::filesystem::path& path,
                                           const std::vector<std::uint32_t>& channels);
    WavSelectionReader(WavSelectionReader&&) noexcept;
    WavSelectionReader& operator=(WavSelectionReader&&) noexcept;
    ~WavSelectionReader();

    std::uint32_t rate() const;
    std::uint16_t file_channels() const;
    // The selected channels' frames in the whole file.
    std::uint64_t frames() const { return frames_; }
    std::size_t channels() const { return chosen_.size(); }

    // Frames `range` of the selected channels, as read_wav_sel gives them.
    // The channels of an earlier read handed back as `spare` are filled
    // again where they have the room: every sample is written.
    Result<WavSelection> read(const FrameRange& range, std::vector<std::vector<float>> spare = {});

private:
    WavSelectionReader() = default;
    Result<WavSelection> read_range(const FrameRange& range, std::vector<std::vector<float>> spare);

    std::filesystem::path path_;
    std::unique_ptr<WavReader> reader_;
    std::vector<std::uint32_t> chosen_;
    std::uint64_t frames_ = 0;
};

// The probe answer.
struct WavInfo {
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
    std::uint64_t frames = 0;
    std::uint16_t bits = 0;
    std::string sample_format; // "int" or "float"
    std::vector<std::optional<std::string>> names;
    std::optional<std::string> names_source; // "ixml" or "mask"
    std::optional<std::uint32_t> channel_mask;
    std::vector<std::optional<std::string>> functions;
    std::vector<std::optional<double>> peak_db;
};

Result<WavInfo> probe_wav(const std::filesystem::path& path);
// The probe answer's object, keys in their fixed order.
JsonValue to_json(const WavInfo& info);

// The trimmed text of the first <name>…</name> element, or none.
std::optional<std::string> tag_text(std::string_view text, std::string_view name);

// Channel names from iXML TRACK elements; false when no channel got a name.
bool ixml_names(std::string_view ixml, std::vector<std::optional<std::string>>& names,
                std::vector<std::optional<std::string>>& functions);

// The most frames a 32-bit float file of `channels` channels holds: its
// lengths are 32-bit, so it stays within 4 GiB.
std::uint64_t max_f32_frames(std::size_t channels);

// A 32-bit float file with a WAVE_FORMAT_EXTENSIBLE header (68 bytes).
// Writes the first channel's length of frames; every channel must be at
// least that long.
Status write_wav_f32(const std::filesystem::path& path, const Audio& audio);
// The same a run of frames at a time: `wrote` is told the frames of each run
// once it is put. With `gate`, looked at before each run ("write") and
// before the file replaces its target: a cancelled write leaves the target
// as it was.
Status write_wav_f32(const std::filesystem::path& path, const Audio& audio,
                     const std::function<void(std::size_t frames)>& wrote, const OutputGate* gate = nullptr);
// write_wav_f32 for audio given a run of frames at a time: the file is
// replaced by commit() once every frame has been put.
class WavF32Writer {
public:
    static Result<WavF32Writer> open(const std::filesystem::path& path, std::size_t channels, std::size_t frames,
                                     std::uint32_t rate);
    Status put(const float* const* channels, std::size_t count);
    Status commit(const OutputGate* gate = nullptr);

private:
    WavF32Writer() = default;
    std::unique_ptr<ReplacingFile> file_;
    std::size_t channels_ = 0, frames_ = 0, written_ = 0, block_frames_ = 0;
    std::vector<unsigned char> block_;
};

// 16- or 24-bit integer PCM: samples clamped to ±1, scaled by 2^(bits-1)-1
// and rounded half away from zero; NaN is written as 0.
Status write_wav_int(const std::filesystem::path& path, const Audio& audio, int bits);

// The 68 bytes of write_wav_f32's header for `frames` frames, its RIFF
// length counting `trailing_bytes` of chunks after the data as well; none
// when the file would not fit in 4 GiB.
using F32Header = std::array<unsigned char, 68>;
std::optional<F32Header> f32_header(std::size_t channels, std::uint64_t frames, std::uint32_t rate,
                                    std::uint64_t trailing_bytes = 0);

// Frames [from, from + count) of planar channels as the little-endian bytes
// of a float file's data, interleaved: count * channels * 4 bytes at `out`.
void interleave_f32(const float* const* channels, std::size_t channel_count, std::size_t from, std::size_t count,
                    unsigned char* out);

// The RIFF length field (file length - 8) of a written file with this header
// size and data length; none when it does not fit in 32 bits.
std::optional<std::uint32_t> riff_length(std::size_t header_bytes, std::uint64_t data_bytes);

} // namespace zuvo
