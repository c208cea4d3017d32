#include "core/source.h"

#include <algorithm>

namespace zuvo {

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

Result<SelCache> SelCache::make(const std::vector<TrackSpec>& tracks, const CancelToken& cancel) {
    SelCache cache;
    std::map<std::string, std::size_t> uses;
    for (const TrackSpec& track : tracks) {
        auto selection = track_selection(track);
        if (!selection)
            return std::move(selection).error().of_track(track.id);
        if (selection->empty())
            continue;
        ++uses[track.path];
        auto& held = cache.entries_[track.path].channels;
        for (std::uint32_t c : *selection)
            if (std::find(held.begin(), held.end(), c) == held.end())
                held.push_back(c);
    }
    for (auto it = cache.entries_.begin(); it != cache.entries_.end();) {
        if (uses[it->first] < 2) {
            it = cache.entries_.erase(it);
            continue;
        }
        if (cancel.is_cancelled())
            return EngineError::cancelled();
        auto read = read_wav_sel(it->first, it->second.channels);
        if (!read) {
            // Named by the first track that selects from the file.
            const auto first = std::find_if(tracks.begin(), tracks.end(), [&](const TrackSpec& t) {
                return t.path == it->first && t.channel.has_value();
            });
            return std::move(read).error().of_track(first->id);
        }
        it->second.data = std::move(*read);
        ++it;
    }
    return cache;
}

Result<WavSelection> SelCache::get(const TrackSpec& track) const {
    auto got = select(track);
    if (!got)
        return std::move(got).error().of_track(track.id);
    return got;
}

Result<WavSelection> SelCache::select(const TrackSpec& track) const {
    auto selected = track_selection(track);
    if (!selected)
        return std::move(selected).error();
    const std::vector<std::uint32_t>& selection = *selected;
    auto found = entries_.find(track.path);
    if (found == entries_.end())
        return read_wav_sel(track.path, selection);
    const Entry& entry = found->second;
    if (selection.empty())
        return read_wav_sel(track.path, {});
    if (selection.size() == 2 && selection[0] == selection[1])
        return EngineError::make(ErrorCode::E_CHANNELS,
                                 "canalul " + std::to_string(std::uint64_t{selection[0]} + 1) + " e ales de două ori");
    WavSelection out;
    out.file_channels = entry.data.file_channels;
    out.audio.rate = entry.data.audio.rate;
    for (std::uint32_t c : selection) {
        auto pos = std::find(entry.channels.begin(), entry.channels.end(), c) - entry.channels.begin();
        out.audio.channels.push_back(entry.data.audio.channels[static_cast<std::size_t>(pos)]);
    }
    return out;
}

} // namespace zuvo
