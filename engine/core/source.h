#pragma once
// Source loading with channel selection. A file that several tracks select
// channels from is read once, keeping only the channels they use; every
// other track reads its own file.

#include "core/cancel.h"
#include "core/contract.h"
#include "core/error.h"
#include "core/wav.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zuvo {

class SelCache {
public:
    // Reads every file that two or more selecting tracks share. A failure
    // names the track it concerns (for a shared file, the first that selects
    // from it); so do those of get().
    static Result<SelCache> make(const std::vector<TrackSpec>& tracks, const CancelToken& cancel);

    // The track's channels (in selection order, at the file's rate) and the
    // file's channel count. The audio is the caller's own copy.
    Result<WavSelection> get(const TrackSpec& track) const;

    // Drops what is held of the file: no track reads it again.
    void release(const std::string& path) { entries_.erase(path); }

    // Files held (for tests).
    std::size_t shared_files() const { return entries_.size(); }

private:
    Result<WavSelection> select(const TrackSpec& track) const;

    struct Entry {
        std::vector<std::uint32_t> channels; // file channels held, first-selected order
        WavSelection data;
    };
    std::map<std::string, Entry> entries_;
};

// The track's selection: [], [channel] or [channel, channel_r]. A track with
// "channel_r" but no "channel" is refused.
Result<std::vector<std::uint32_t>> track_selection(const TrackSpec& track);

} // namespace zuvo
