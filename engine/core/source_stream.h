#pragma once
// A source's selected channels at 48 kHz, read and converted a piece at a
// time over a window of its frames: the samples of converting the whole
// source and cutting the window from it, in the memory of a piece whatever
// the source's length.

#include "core/cancel.h"
#include "core/error.h"
#include "core/resample.h"
#include "core/track_span.h"
#include "core/wav.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

namespace zuvo {

class SourceStream {
public:
    // `selection` as read_wav_sel takes it; the errors are its own.
    static Result<SourceStream> open(const std::filesystem::path& path, const std::vector<std::uint32_t>& selection);
    SourceStream(SourceStream&&) = default;
    SourceStream& operator=(SourceStream&&) = default;
    // Leaves its piece buffers to the next stream on this thread.
    ~SourceStream();

    std::size_t channels() const { return reader_.channels(); }
    std::uint32_t source_rate() const { return reader_.rate(); }
    std::uint16_t file_channels() const { return reader_.file_channels(); }
    std::uint64_t source_frames() const { return reader_.frames(); }
    // The whole source's frames at 48 kHz.
    std::uint64_t converted() const { return target_length(reader_.frames(), reader_.rate()); }
    // The whole source's conversion figures (no audio).
    const Conversion& figures() const { return figures_; }

    // Calls `use` with the frames of `window` (cut to converted()) in order,
    // in runs of `run` frames, the last one shorter: (offset from the
    // window's first frame, one span per channel); stops at its first
    // failure. Cancellation is tested before each piece.
    using Use = std::function<Status(std::size_t offset, std::span<const std::span<const float>> channels)>;
    Status read(const TrackWindow& window, std::size_t run, const Use& use, const CancelToken& cancel);

    // Frames converted at a time for runs of `run` frames over `channels`
    // channels: a whole number of runs.
    static std::size_t piece_frames(std::size_t run, std::size_t channels);

private:
    explicit SourceStream(WavSelectionReader reader) : reader_(std::move(reader)) {}
    Result<Audio> piece(std::uint64_t first, std::uint64_t count);

    WavSelectionReader reader_;
    Conversion figures_;
    std::vector<std::vector<float>> spare_; // the last piece's buffers, read into again
};

} // namespace zuvo
