#pragma once
// What of its source file a track needs: its window, the frames of its audio
// at 48 kHz that a job uses, and the source frames whose conversion gives
// exactly those. A track whose clean-up chain runs has a context on either
// side of what its trim keeps, where its source has one: the chain's
// filters, dynamics and model settle before the kept part begins and see
// what follows its end, as they would over the whole source.

#include "core/audio.h"
#include "core/contract.h"
#include "core/error.h"
#include "core/resample.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zuvo {

// The chain's context before and after the kept part: the model's
// normalisation, the slowest state of the chain, has a time constant of a
// second.
inline constexpr std::uint64_t kChainLeadFrames = 5 * std::uint64_t{kProjectRate};
inline constexpr std::uint64_t kChainTailFrames = std::uint64_t{kProjectRate};

struct TrackWindow {
    std::uint64_t first = 0; // frame of the track's audio at 48 kHz
    std::uint64_t count = 0;
};

// The frames of a track of `converted` frames that its trim keeps, widened
// by `before` and `after` frames where the track has them; nothing when the
// trim keeps nothing.
TrackWindow track_window(std::uint64_t converted, std::uint64_t trim_start, std::optional<std::uint64_t> trim_len,
                         std::uint64_t before, std::uint64_t after);

struct TrackSpan {
    std::uint32_t rate = 0;           // the source's
    std::uint64_t source_frames = 0;  // the selected channels' frames in the whole file
    std::uint64_t converted = 0;      // the whole source's frames at 48 kHz
    TrackWindow window;
    SourceRange read; // the source frames read for the window

    // The window is the whole track.
    bool whole() const { return window.first == 0 && window.count == converted; }
};

// The track's selection: [], [channel] or [channel, channel_r]. A track with
// "channel_r" but no "channel" is refused.
Result<std::vector<std::uint32_t>> track_selection(const TrackSpec& track);

// Whether the render runs the track's chain: its window then has the context.
bool chain_runs_on(const TrackSpec& track);

// The track's span from its source's header, with the chain's context when
// `chain_context` and the chain runs; none when the header or the selection
// cannot be read or the rate cannot be converted (reading or converting the
// track then says why).
std::optional<TrackSpan> track_span(const TrackSpec& track, bool chain_context);

// What a window adds to the cache keys of the audio made from it: nothing
// for the whole track, "@<first>+<count>" otherwise.
std::string window_key(const TrackSpan& span);

} // namespace zuvo
