#include "model/track_lengths.h"

#include <algorithm>

#include <QDateTime>
#include <QFileInfo>

#include "media/playback/wav_data.h"

namespace zuvo::app {

std::optional<SampleCount> TrackLengths::of(const Track& track) const {
    const QString path = track.url.toLocalFile();
    const QFileInfo info(path);
    auto it = known_.find(path);
    if (info.isFile()) {
        const qint64 modified = info.lastModified().toMSecsSinceEpoch();
        if (it == known_.end() || it->second.size != info.size() || it->second.modified != modified) {
            const WavOpening wav = WavData::open(path);
            const std::optional<SampleCount> converted =
                wav.ok() && (*wav)->rateHz() >= 1
                    ? framesAtProjectRate((*wav)->frames(), std::uint32_t((*wav)->rateHz()))
                    : std::nullopt;
            if (!converted) {
                known_.erase(path);
                return std::nullopt;
            }
            it = known_.insert_or_assign(path, Known{info.size(), modified, *converted}).first;
        }
    }
    if (it == known_.end()) return std::nullopt;
    const std::int64_t trimmed =
        std::max<std::int64_t>(it->second.frames - std::max<SamplePos>(track.trimStart.value_or(0), 0), 0);
    return track.trimLen ? std::min<std::int64_t>(trimmed, *track.trimLen) : trimmed;
}

std::optional<RenderInterval> TrackLengths::span(const std::vector<Track>& tracks) const {
    if (tracks.empty()) return std::nullopt;
    std::int64_t start = tracks.front().startSample;
    std::int64_t end = start;
    for (const Track& t : tracks) {
        start = std::min(start, t.startSample);
        end = std::max(end, t.startSample + of(t).value_or(0));
    }
    return RenderInterval{start, end - start};
}

} // namespace zuvo::app
