#include "core/track_span.h"

#include "core/chain.h"
#include "core/wav.h"
#include "core/wav_reader.h"

#include <algorithm>

namespace zuvo {

TrackWindow track_window(std::uint64_t converted, std::uint64_t trim_start, std::optional<std::uint64_t> trim_len,
                         std::uint64_t before, std::uint64_t after) {
    const std::uint64_t start = std::min(trim_start, converted);
    const std::uint64_t end = start + std::min(trim_len.value_or(converted), converted - start);
    if (end == start)
        return {start, 0};
    const std::uint64_t first = start - std::min(start, before);
    return {first, end + std::min(after, converted - end) - first};
}

Result<std::vector<std::uint32_t>> track_selection(const TrackSpec& track) {
    if (track.channel_r && !track.channel)
        return EngineError::make(ErrorCode::E_SPEC, "pista " + track.id + ": channel_r cere și channel");
    std::vector<std::uint32_t> selection;
    if (track.channel)
        selection.push_back(*track.channel);
    if (track.channel_r)
        selection.push_back(*track.channel_r);
    return selection;
}

bool chain_runs_on(const TrackSpec& track) { return track.chain && chain::runs(*track.chain, track.role); }

std::optional<TrackSpan> track_span(const TrackSpec& track, bool chain_context) {
    auto reader = WavReader::open(track.path);
    if (!reader)
        return std::nullopt;
    const WavHeader& h = reader->header();
    auto selection = track_selection(track);
    if (!selection || !check_channel_count(h))
        return std::nullopt;
    auto frames = selected_frames(h, *selection);
    if (!frames)
        return std::nullopt;
    TrackSpan span;
    span.rate = h.rate;
    span.source_frames = *frames;
    span.converted = target_length(*frames, h.rate);
    const bool context = chain_context && chain_runs_on(track);
    span.window = track_window(span.converted, track.trim_start, track.trim_len, context ? kChainLeadFrames : 0,
                               context ? kChainTailFrames : 0);
    auto read = source_range(h.rate, *frames, span.window.first, span.window.count);
    if (!read)
        return std::nullopt;
    span.read = *read;
    return span;
}

std::string window_key(const TrackSpan& span) {
    if (span.whole())
        return {};
    return "@" + std::to_string(span.window.first) + "+" + std::to_string(span.window.count);
}

} // namespace zuvo
