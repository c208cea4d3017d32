/*
 * Works out how many project-rate samples a track covers and how its two fades fit into them. A
 * length is read from the WAV file and remembered by path until the file's size or modification
 * time changes. Fades longer together than the track are shortened in proportion, and both the
 * editing of a fade and the report of a held one start from these applied values, not the stored
 * ones.
 */
#include "model/track_lengths.h"

#include <algorithm>

#include <QDateTime>
#include <QFileInfo>

#include "media/playback/wav_data.h"

namespace zuvo::app {

Fades appliedFades(SampleCount length, SampleCount fadeIn, SampleCount fadeOut) {
    using U128 = unsigned __int128;
    const auto n = U128(std::max<SampleCount>(length, 0));
    const auto in = U128(std::max<SampleCount>(fadeIn, 0)), out = U128(std::max<SampleCount>(fadeOut, 0));
    if (in + out <= n) return {SampleCount(in), SampleCount(out)};
    // The product may not fit in 64 bits, hence the wider type. The fade-out takes the remainder,
    // so the two fill the length exactly: 100 and 50 on 100 samples give 66 and 34.
    const auto shortIn = U128(in * n / (in + out));
    return {SampleCount(shortIn), SampleCount(n - shortIn)};
}

Fades appliedFades(const Track& track, std::optional<SampleCount> length) {
    const SampleCount in = track.fadeIn.value_or(0), out = track.fadeOut.value_or(0);
    return length ? appliedFades(*length, in, out) : Fades{in, out};
}

Track withFade(Track track, bool in, SampleCount samples, std::optional<SampleCount> length) {
    std::optional<SampleCount>& fade = in ? track.fadeIn : track.fadeOut;
    std::optional<SampleCount>& other = in ? track.fadeOut : track.fadeIn;
    samples = std::max<SampleCount>(samples, 0);
    if (length) {
        const Fades applied = appliedFades(*length, track.fadeIn.value_or(0), track.fadeOut.value_or(0));
        const SampleCount kept = in ? applied.out : applied.in;
        samples = std::min(samples, std::max<SampleCount>(*length, 0) - kept);
        if (samples == (in ? applied.in : applied.out)) return track;
        // Stores the other fade as applied, or it would grow when this one shrinks. With 80 and 80
        // on 100 samples, 50 and 50 apply; a fade-in of 30 then stores 30 and 50.
        if (kept != other.value_or(0)) other = kept;
    } else if (samples == fade.value_or(0)) {
        return track;
    }
    fade = samples;
    return track;
}

std::optional<FadeHeld> fadeHeld(const Track& track, bool in, SampleCount asked, std::optional<SampleCount> length) {
    const SampleCount setIn = std::max<SampleCount>(track.fadeIn.value_or(0), 0);
    const SampleCount setOut = std::max<SampleCount>(track.fadeOut.value_or(0), 0);
    const Fades applied = length ? appliedFades(*length, setIn, setOut) : Fades{setIn, setOut};
    const SampleCount fade = in ? applied.in : applied.out;
    if (asked <= fade) return std::nullopt;
    return FadeHeld{fade, length, in ? applied.out : applied.in};
}

std::optional<SampleCount> TrackLengths::of(const Track& track) const {
    const QString path = track.url.toLocalFile();
    const QFileInfo info(path);
    auto it = known_.find(path);
    // A file that is gone keeps its last known length, while one that is there but cannot be read
    // loses it.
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
    // A trim past the end gives 0, and `trimLen` can only shorten: 1000 frames trimmed by 300
    // leave 700, even with a `trimLen` of 900.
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
