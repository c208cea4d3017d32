/*
 * Delivers a window of a source at 48 kHz piece by piece, so that memory is bounded by a piece and
 * not by the clip. read() cuts the window into pieces, piece() reads and converts one, and the
 * callback gets it as runs of per-channel spans. Sample buffers go round from piece to piece
 * through spare_, and from stream to stream through the thread's t_spare.
 */
#include "core/source_stream.h"

#include <algorithm>
#include <utility>

namespace zuvo {

namespace {

// Samples converted at a time, over all channels: 8 MiB of floats.
constexpr std::size_t kPieceSamples = std::size_t{1} << 21;

// The last stream's piece buffers on this thread, read into by the next
// one: fresh memory costs its page faults, for every clip of a render of
// many otherwise. At most a piece's worth a thread.
thread_local std::vector<std::vector<float>> t_spare;

} // namespace

SourceStream::~SourceStream() {
    // A stream holding no buffers must not wipe those the thread already keeps.
    if (!spare_.empty())
        t_spare = std::move(spare_);
}

Result<SourceStream> SourceStream::open(const std::filesystem::path& path,
                                        const std::vector<std::uint32_t>& selection) {
    auto reader = WavSelectionReader::open(path, selection);
    ZUVO_TRY(reader);
    SourceStream stream(std::move(*reader));
    auto figures = conversion_figures(stream.source_rate(), stream.source_frames());
    ZUVO_TRY(figures);
    stream.figures_ = std::move(*figures);
    return stream;
}

std::size_t SourceStream::piece_frames(std::size_t run, std::size_t channels) {
    run = std::max<std::size_t>(run, 1);
    const std::size_t runs = kPieceSamples / std::max<std::size_t>(channels, 1) / run;
    // A piece is a whole number of runs, at least one. Two channels with runs of 1000 give 1048576
    // / 1000 = 1048 runs, or 1048000 frames.
    return std::max<std::size_t>(runs, 1) * run;
}

Result<Audio> SourceStream::piece(std::uint64_t first, std::uint64_t count) {
    if (spare_.empty())
        spare_ = std::exchange(t_spare, {});
    const std::uint32_t rate = source_rate();
    if (rate == kProjectRate) {
        auto read = reader_.read({first, count}, std::move(spare_));
        ZUVO_TRY(read);
        return std::move(read->audio);
    }
    auto range = source_range(rate, source_frames(), first, count);
    ZUVO_TRY(range);
    auto read = reader_.read({range->first, range->count}, std::move(spare_));
    ZUVO_TRY(read);
    auto converted = to_project_rate(std::move(read->audio), *range, source_frames(), first, count);
    ZUVO_TRY(converted);
    return std::move(converted->audio);
}

Status SourceStream::read(const TrackWindow& window, std::size_t run, const Use& use, const CancelToken& cancel) {
    const std::uint64_t whole = converted();
    const std::uint64_t first = std::min(window.first, whole);
    // Cannot underflow, as first is already capped at whole. With 1000 frames, a window of 300
    // from 900 gives 100, and one starting past the end gives none.
    const std::uint64_t count = std::min(window.count, whole - first);
    const std::size_t step = piece_frames(run, channels());
    std::vector<std::span<const float>> spans(channels());
    for (std::uint64_t at = 0; at < count; at += step) {
        if (cancel.is_cancelled())
            return EngineError::cancelled();
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(step, count - at));
        auto audio = piece(first + at, n);
        ZUVO_TRY(audio);
        for (std::size_t k = 0; k < n; k += run) {
            const std::size_t frames = std::min(run, n - k);
            // The spans point into this piece's buffers, which are reused afterwards, so they hold
            // only during the call to use.
            for (std::size_t c = 0; c < spans.size(); ++c)
                spans[c] = std::span<const float>(audio->channels[c].data() + k, frames);
            // The position passed counts from the window's first frame, not the source's.
            ZUVO_TRY(use(static_cast<std::size_t>(at) + k, spans));
        }
        spare_ = std::move(audio->channels);
    }
    return {};
}

} // namespace zuvo
