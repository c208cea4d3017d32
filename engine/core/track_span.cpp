#include "core/track_span.h"

#include "core/chain.h"
#include "core/wav.h"
#include "core/wav_reader.h"

#include <algorithm>

namespace zuvo {

TrackWindow track_window(std::uint64_t converted, std::uint64_t trim_start, std::optional<std::uint64_t> trim_len) {
    const std::uint64_t start = std::min(trim_start, converted);
    return {start, std::min(trim_len.value_or(converted), converted - start)};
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
    span.file_channels = h.channels;
    span.source_frames = *frames;
    span.converted = target_length(*frames, h.rate);
    span.window = chain_context && chain_runs_on(track) ? TrackWindow{0, span.converted}
                                                         : track_window(span.converted, track.trim_start, track.trim_len);
    auto read = source_range(h.rate, *frames, span.window.first, span.window.count);
    if (!read)
        return std::nullopt;
    span.read = *read;
    return span;
}

Result<std::vector<std::optional<TrackSpan>>> track_spans(const std::vector<TrackSpec>& tracks, bool chain_context) {
    std::vector<std::optional<TrackSpan>> spans;
    spans.reserve(tracks.size());
    for (const TrackSpec& track : tracks) {
        auto selection = track_selection(track);
        if (!selection)
            return std::move(selection).error().of_track(track.id);
        spans.push_back(track_span(track, chain_context));
        if (spans.back() || selection->empty())
            continue;
        if (auto reader = WavReader::open(track.path); reader && check_channel_count(reader->header())) {
            if (auto frames = selected_frames(reader->header(), *selection); !frames) {
                EngineError error = std::move(frames).error().of_track(track.id);
                error.path = track.path;
                return error;
            }
        }
    }
    return spans;
}

std::vector<std::uint32_t> span_channels(const TrackSpec& track, const TrackSpan& span) {
    auto selection = track_selection(track);
    if (selection && !selection->empty())
        return *selection;
    return span.file_channels == 1 ? std::vector<std::uint32_t>{0} : std::vector<std::uint32_t>{0, 1};
}

} // namespace zuvo
