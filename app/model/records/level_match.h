#pragma once
// The playback gains that compare the processed and the original mix at the
// same loudness, with neither playing a sample above -1 dBFS.

#include <optional>

#include "model/records/report.h"

namespace zuvo::app {

struct PlaybackGains {
    double processedDb = 0;
    double originalDb = 0;
    bool matched = false; // both integrated loudness values were known
};

inline constexpr double kPlaybackCeilingDbfs = -1;
inline constexpr double kMissingPeakDbfs = -120;

// `originalReady` false: only the processed mix's peak counts and no match.
PlaybackGains matchLevels(const std::optional<Report::Levels>& processed, const std::optional<Report::Levels>& original,
                          bool originalReady);

// min(1, 10^((gain + listening level) / 20)) as a player volume.
float playerVolume(double gainDb, double listenDb);

} // namespace zuvo::app
