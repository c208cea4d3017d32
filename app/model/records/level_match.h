#pragma once
// The playback gains that compare mixes at the same loudness, with none
// playing a sample above -1 dBFS: the processed and the original mix of the
// transport, or the candidates of an audition.

#include <optional>
#include <vector>

#include "model/records/report.h"

namespace zuvo::app {

struct PlaybackGains {
    double processedDb = 0;
    double originalDb = 0;
    bool matched = false; // both integrated loudness values were known
};

inline constexpr double kPlaybackCeilingDbfs = -1;
inline constexpr double kMissingPeakDbfs = -120;

struct MatchedGains {
    std::vector<double> gainsDb; // one per candidate, in order
    bool matched = false;        // two candidates or more, each with its loudness
};

// Matched: every candidate is turned down to the quietest one's integrated
// loudness; otherwise every gain is 0 dB. Then all are lowered together so
// that the highest gain + sample peak (-120 dBFS when missing) stays at or
// below -1 dBFS.
MatchedGains matchGains(const std::vector<std::optional<Report::Levels>>& candidates);

// `originalReady` false: only the processed mix's peak counts and no match.
PlaybackGains matchLevels(const std::optional<Report::Levels>& processed, const std::optional<Report::Levels>& original,
                          bool originalReady);

// min(1, 10^((gain + listening level) / 20)) as a player volume.
float playerVolume(double gainDb, double listenDb);

} // namespace zuvo::app
