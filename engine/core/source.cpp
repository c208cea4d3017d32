/*
 * Works out which source frames each track reads, reads ranges shared by several tracks once, and
 * cuts each track's own copy out of them. make() plans and does the shared reads, then get()
 * slices the held data or goes to the file for a track that shares nothing. A track's get() must
 * come before its done(), because done() counts readers down and the last one frees the samples.
 * convert_read() takes what get() gave on to 48 kHz.
 */
#include "core/source.h"

#include "core/wav_reader.h"

#include <algorithm>

namespace zuvo {

Result<SelCache> SelCache::make(const std::vector<TrackSpec>& tracks, const CancelToken& cancel) {
    SelCache cache;
    cache.shared_of_.resize(tracks.size());
    auto spans = track_spans(tracks, track_headers(tracks), false);
    ZUVO_TRY(spans);
    cache.spans_ = std::move(*spans);
    // Selecting tracks whose source frames meet share one read of their union.
    std::vector<std::optional<TrackPart>> parts(tracks.size());
    // Tracks without a span or a channel choice keep an empty part here.
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (cache.spans_[i] && tracks[i].channel)
            parts[i] = TrackPart{{cache.spans_[i]->read.first, cache.spans_[i]->read.count}, *track_selection(tracks[i])};
    for (SharedReading& reading : share_readings(tracks, parts)) {
        // A group of one gains nothing from being held, so its track keeps an empty shared_of_
        // entry and select() reads the file directly.
        if (reading.tracks.size() < 2)
            continue;
        for (std::size_t i : reading.tracks)
            cache.shared_of_[i] = cache.shared_.size();
        cache.shared_.push_back(Shared{std::move(reading.path), std::move(reading.channels), reading.window.first,
                                       reading.window.first + reading.window.count, {}, reading.tracks.size()});
    }
    for (std::size_t s = 0; s < cache.shared_.size(); ++s) {
        Shared& shared = cache.shared_[s];
        if (cancel.is_cancelled())
            return EngineError::cancelled();
        auto read = read_wav_sel(shared.path, shared.channels, {shared.first, shared.end - shared.first});
        if (!read) {
            // Named by the first track that shares the read.
            std::size_t first = 0;
            // The search has no bound of its own: it relies on a track pointing at s.
            while (cache.shared_of_[first] != s)
                ++first;
            return std::move(read).error().of_track(tracks[first].id);
        }
        shared.data = std::move(*read);
    }
    return cache;
}

Result<WavSelection> SelCache::get(std::size_t i, const TrackSpec& track) const {
    auto got = select(i, track);
    if (!got)
        return std::move(got).error().of_track(track.id);
    return got;
}

void SelCache::done(std::size_t i) {
    if (!shared_of_[i])
        return;
    Shared& shared = shared_[*shared_of_[i]];
    // The test for zero keeps the unsigned count from wrapping. With two readers, the first call
    // leaves 1, the second drops the data and a third changes nothing.
    if (shared.readers > 0 && --shared.readers == 0)
        shared.data = WavSelection{};
}

std::size_t SelCache::shared_reads() const {
    return static_cast<std::size_t>(
        std::count_if(shared_.begin(), shared_.end(), [](const Shared& s) { return s.readers > 0; }));
}

Result<WavSelection> SelCache::select(std::size_t i, const TrackSpec& track) const {
    auto selected = track_selection(track);
    if (!selected)
        return std::move(selected).error();
    const std::vector<std::uint32_t>& selection = *selected;
    const std::optional<TrackSpan>& span = spans_[i];
    const FrameRange own = span ? FrameRange{span->read.first, span->read.count} : FrameRange{};
    if (!shared_of_[i] || selection.empty())
        return read_wav_sel(track.path, selection, own);
    // This path never hands the track's own selection to read_wav_sel(), so a channel chosen twice
    // is refused here. The message counts channels from 1, widened to 64 bits so that the addition
    // cannot wrap.
    if (selection.size() == 2 && selection[0] == selection[1])
        return EngineError::make(ErrorCode::E_CHANNELS,
                                 "canalul " + std::to_string(std::uint64_t{selection[0]} + 1) + " e ales de două ori");
    const Shared& shared = shared_[*shared_of_[i]];
    WavSelection out;
    out.file_channels = shared.data.file_channels;
    out.file_frames = span->source_frames;
    out.audio.rate = shared.data.audio.rate;
    // Offsets are relative to the shared range: a track reading 200 frames from 1500, out of a
    // range starting at 1000, takes held frames [500, 700).
    const auto from = static_cast<std::ptrdiff_t>(span->read.first - shared.first);
    const auto to = from + static_cast<std::ptrdiff_t>(span->read.count);
    for (std::uint32_t c : selection) {
        // A channel's place in shared.channels is also its index in the held audio: with {3, 0}
        // held, file channel 0 is at index 1.
        const auto pos = std::find(shared.channels.begin(), shared.channels.end(), c) - shared.channels.begin();
        const std::vector<float>& held = shared.data.audio.channels[static_cast<std::size_t>(pos)];
        out.audio.channels.emplace_back(held.begin() + from, held.begin() + to);
    }
    return out;
}

Result<Conversion> convert_read(WavSelection&& read, const std::optional<TrackSpan>& span) {
    if (!span)
        return to_project_rate(std::move(read.audio));
    return to_project_rate(std::move(read.audio), span->read, span->source_frames, span->window.first,
                           span->window.count);
}

} // namespace zuvo
