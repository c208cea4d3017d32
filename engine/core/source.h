#pragma once
// Source loading with channel selection for the source views (peaks and
// waveforms): each track reads the source frames of what its trim keeps
// (track_span.h); what two or more selecting tracks read of one file where
// their frames meet is read once, keeping only the channels and frames they
// use.

#include "core/cancel.h"
#include "core/contract.h"
#include "core/error.h"
#include "core/resample.h"
#include "core/track_span.h"
#include "core/wav.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zuvo {

class SelCache {
public:
    // Works out every track's span and reads what selecting tracks share. A
    // failure names the track it concerns (for a shared read, the first that
    // selects from it); so do those of get().
    static Result<SelCache> make(const std::vector<TrackSpec>& tracks, const CancelToken& cancel);

    // Track i's channels as `track` (the request's track i) selects them, in
    // selection order at the file's rate, over the source frames of its
    // span (the whole file without one), and the file's channel count. The
    // audio is the caller's own copy.
    Result<WavSelection> get(std::size_t i, const TrackSpec& track) const;
    // Track i's span; none when its header could not be read.
    const std::optional<TrackSpan>& span(std::size_t i) const { return spans_[i]; }

    // Track i has read: a shared read that no other track needs is dropped.
    void done(std::size_t i);

    // Shared reads held (for tests).
    std::size_t shared_reads() const;

private:
    Result<WavSelection> select(std::size_t i, const TrackSpec& track) const;

    // What several tracks read at once.
    struct Shared {
        std::string path;
        std::vector<std::uint32_t> channels; // file channels held, first-selected order
        std::uint64_t first = 0, end = 0;    // source frames
        WavSelection data;
        std::size_t readers = 0; // tracks yet to read
    };
    std::vector<std::optional<TrackSpan>> spans_;
    std::vector<std::optional<std::size_t>> shared_of_; // per track
    std::vector<Shared> shared_;
};

// What get() read of a track, converted to 48 kHz: its window, or the whole
// track without a span.
Result<Conversion> convert_read(WavSelection&& read, const std::optional<TrackSpan>& span);

} // namespace zuvo
