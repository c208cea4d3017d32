#pragma once
// What of its source file a track needs: its window, the frames of its audio
// at 48 kHz that a job uses, and the source frames whose conversion gives
// exactly those. A track whose clean-up chain runs needs its whole source:
// the chain runs over all of it, as its result does not depend on where the
// track is cut.

#include "core/audio.h"
#include "core/contract.h"
#include "core/error.h"
#include "core/resample.h"
#include "core/wav_reader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zuvo {

struct TrackWindow {
    std::uint64_t first = 0; // frame of the track's audio at 48 kHz
    std::uint64_t count = 0;
};

// The frames of a track of `converted` frames that its trim keeps; nothing
// when the trim keeps nothing.
TrackWindow track_window(std::uint64_t converted, std::uint64_t trim_start, std::optional<std::uint64_t> trim_len);

struct TrackSpan {
    std::uint32_t rate = 0;           // the source's
    std::uint16_t file_channels = 0;  // the file's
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

// Whether the render runs the track's chain.
bool chain_runs_on(const TrackSpec& track);

// Each track's source header, read once for all the tracks of one file;
// none where the file cannot be opened or its header read.
std::vector<std::optional<WavHeader>> track_headers(const std::vector<TrackSpec>& tracks);

// The track's span from its source's header: the whole source when
// `chain_context` and the chain runs, else what its trim keeps; none when
// the header or the selection cannot be read or the rate cannot be
// converted (reading or converting the track then says why).
std::optional<TrackSpan> track_span(const TrackSpec& track, const WavHeader& header, bool chain_context);

// Every track's span, in request order, from its header (track_headers). A
// selection that cannot be made is refused before anything is read: one
// without "channel" but with "channel_r", or, in a file whose header can be
// read, channels it does not have; the error names the first such track.
Result<std::vector<std::optional<TrackSpan>>> track_spans(const std::vector<TrackSpec>& tracks,
                                                          const std::vector<std::optional<WavHeader>>& headers,
                                                          bool chain_context);

// The file channels a track with a span reads, in its selection's order.
std::vector<std::uint32_t> span_channels(const TrackSpec& track, const TrackSpan& span);

// Tracks that read one file at once: those whose parts overlap or meet.
struct SharedReading {
    std::string path;
    std::vector<std::uint32_t> channels; // the file channels read, in the order the parts first give them
    TrackWindow window;                  // the union of the tracks' parts
    std::vector<std::size_t> tracks;     // in request order
};

// A track's part of its file, in frames of one kind for every track (at
// 48 kHz, or the source's), and the file channels it reads.
struct TrackPart {
    TrackWindow frames;
    std::vector<std::uint32_t> channels;
};

// The readings of the tracks that have a part: per file (by its path), the
// tracks whose parts overlap or meet, in the order of their first tracks.
std::vector<SharedReading> share_readings(const std::vector<TrackSpec>& tracks,
                                          const std::vector<std::optional<TrackPart>>& parts);

} // namespace zuvo
