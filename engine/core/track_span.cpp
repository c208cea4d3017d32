/*
 * Works out from headers alone which frames and channels each track uses, and groups tracks that
 * one pass over a file can serve. The headers from track_headers go into track_spans, which calls
 * track_span for each track; share_readings then merges parts that its caller supplies. A missing
 * span is not an error in itself: track_spans fails only for a selection that cannot be made, and
 * other trouble is left for the reading to report.
 */
#include "core/track_span.h"

#include "core/chain.h"
#include "core/wav.h"
#include "core/wav_reader.h"

#include <algorithm>
#include <map>

namespace zuvo {

TrackWindow track_window(std::uint64_t converted, std::uint64_t trim_start, std::optional<std::uint64_t> trim_len) {
    // Clamping the start first keeps converted - start from wrapping below zero. Of 1000 frames, a
    // trim from 900 for 200 keeps {900, 100}, and a trim from 1200 keeps {1000, 0}.
    const std::uint64_t start = std::min(trim_start, converted);
    return {start, std::min(trim_len.value_or(converted), converted - start)};
}

// An empty result means that the track names no channel; what is then read depends on the file, as
// span_channels shows.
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

std::vector<std::optional<WavHeader>> track_headers(const std::vector<TrackSpec>& tracks) {
    std::map<std::string, std::optional<WavHeader>> files;
    std::vector<std::optional<WavHeader>> headers;
    headers.reserve(tracks.size());
    for (const TrackSpec& track : tracks) {
        // The entry starts as none and is filled only if the file opens, so a file that fails is
        // not tried again for later tracks. Paths are compared as text.
        auto [it, fresh] = files.try_emplace(track.path);
        if (fresh)
            if (auto reader = WavReader::open(track.path))
                it->second = reader->header();
        headers.push_back(it->second);
    }
    return headers;
}

std::optional<TrackSpan> track_span(const TrackSpec& track, const WavHeader& h, bool chain_context) {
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
    // Works back from the 48 kHz window to source frames; if that fails the whole span is given
    // up, though its window is already known.
    auto read = source_range(h.rate, *frames, span.window.first, span.window.count);
    if (!read)
        return std::nullopt;
    span.read = *read;
    return span;
}

Result<std::vector<std::optional<TrackSpan>>> track_spans(const std::vector<TrackSpec>& tracks,
                                                          const std::vector<std::optional<WavHeader>>& headers,
                                                          bool chain_context) {
    std::vector<std::optional<TrackSpan>> spans;
    spans.reserve(tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const TrackSpec& track = tracks[i];
        auto selection = track_selection(track);
        if (!selection)
            return std::move(selection).error().of_track(track.id);
        spans.push_back(headers[i] ? track_span(track, *headers[i], chain_context) : std::nullopt);
        // Passed over without an error: tracks with a span, tracks that name no channel, and files
        // with no header or an unaccepted channel count. Their entry stays in place, so spans and
        // tracks share an index.
        if (spans.back() || selection->empty() || !headers[i] || !check_channel_count(*headers[i]))
            continue;
        // Makes the selection again because track_span drops the error. If it succeeds here, the
        // cause lay elsewhere, such as in the rate, and the span stays none.
        if (auto frames = selected_frames(*headers[i], *selection); !frames) {
            EngineError error = std::move(frames).error().of_track(track.id);
            error.path = track.path;
            return error;
        }
    }
    return spans;
}

std::vector<std::uint32_t> span_channels(const TrackSpec& track, const TrackSpan& span) {
    auto selection = track_selection(track);
    if (selection && !selection->empty())
        return *selection;
    // A file of three or more channels does not get this far with an empty selection:
    // selected_frames refuses it, so the track has no span.
    return span.file_channels == 1 ? std::vector<std::uint32_t>{0} : std::vector<std::uint32_t>{0, 1};
}

std::vector<SharedReading> share_readings(const std::vector<TrackSpec>& tracks,
                                          const std::vector<std::optional<TrackPart>>& parts) {
    std::map<std::string, std::vector<std::size_t>> by_path;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (parts[i])
            by_path[tracks[i].path].push_back(i);
    std::vector<SharedReading> readings;
    for (auto& [path, users] : by_path) {
        // With the parts in order of their start, one forward pass finds every group, as a part
        // can only join the group being built.
        std::stable_sort(users.begin(), users.end(), [&](std::size_t a, std::size_t b) {
            return parts[a]->frames.first < parts[b]->frames.first;
        });
        for (std::size_t at = 0; at < users.size();) {
            SharedReading reading{path, {}, parts[users[at]]->frames, {}};
            std::uint64_t end = reading.window.first + reading.window.count;
            // After a part covering 0 to 99, end is 100: a part starting at 100 joins and one
            // starting at 101 opens a new reading. The first part always passes, so every reading
            // has a track.
            for (; at < users.size() && parts[users[at]]->frames.first <= end; ++at) {
                const TrackPart& part = *parts[users[at]];
                // A part may lie inside an earlier one: after 0 to 99, a part covering 20 to 49
                // must not pull end back to 50.
                end = std::max(end, part.frames.first + part.frames.count);
                reading.tracks.push_back(users[at]);
                for (std::uint32_t c : part.channels)
                    if (std::find(reading.channels.begin(), reading.channels.end(), c) == reading.channels.end())
                        reading.channels.push_back(c);
            }
            reading.window.count = end - reading.window.first;
            std::sort(reading.tracks.begin(), reading.tracks.end());
            readings.push_back(std::move(reading));
        }
    }
    // front() is the lowest index now that tracks is sorted. A track is in one reading only, so no
    // two readings compare equal.
    std::sort(readings.begin(), readings.end(),
              [](const SharedReading& a, const SharedReading& b) { return a.tracks.front() < b.tracks.front(); });
    return readings;
}

} // namespace zuvo
