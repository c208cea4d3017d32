/*
 * Computes playback gains in dB that bring mixes to equal loudness and hold their sample peaks
 * under a ceiling, and converts a gain to a linear volume. matchLevels is the two-mix form of
 * matchGains: it builds the candidate list and maps the gains back by position.
 */
#include "model/records/level_match.h"

#include <algorithm>
#include <cmath>

namespace zuvo::app {

// Loudness -20 and -18 with peaks 0 and -2 first gives gains 0 and -2. The highest gain + peak is
// then 0, so both drop by 1 to -1 and -3, which keeps the 2 dB between them.
MatchedGains matchGains(const std::vector<std::optional<Report::Levels>>& candidates) {
    MatchedGains g;
    g.gainsDb.assign(candidates.size(), 0.0);
    const auto lufsOf = [](const std::optional<Report::Levels>& l) { return l ? l->integrated_lufs : std::nullopt; };
    // The size test also covers an empty list, for which all_of is true and front() would be
    // invalid.
    g.matched = candidates.size() >= 2 &&
                std::all_of(candidates.begin(), candidates.end(), [&](const auto& l) { return lufsOf(l).has_value(); });
    if (g.matched) {
        double quietest = *lufsOf(candidates.front());
        for (const auto& l : candidates) quietest = std::min(quietest, *lufsOf(l));
        for (std::size_t i = 0; i < candidates.size(); ++i) g.gainsDb[i] = quietest - *lufsOf(candidates[i]);
    }
    double peak = kMissingPeakDbfs;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const auto& l = candidates[i];
        const double own = l && l->sample_peak_dbfs ? *l->sample_peak_dbfs : kMissingPeakDbfs;
        peak = std::max(peak, g.gainsDb[i] + own);
    }
    // Not above the ceiling (nor a number): nothing to lower.
    if (peak > kPlaybackCeilingDbfs)
        for (double& gain : g.gainsDb) gain += kPlaybackCeilingDbfs - peak;
    return g;
}

PlaybackGains matchLevels(const std::optional<Report::Levels>& processed, const std::optional<Report::Levels>& original,
                          bool originalReady) {
    // Without the original only the processed mix is a candidate; the
    // original's gain is then the processed one's headroom.
    std::vector<std::optional<Report::Levels>> candidates{processed};
    if (originalReady) candidates.push_back(original);
    const MatchedGains m = matchGains(candidates);
    PlaybackGains g;
    g.processedDb = m.gainsDb[0];
    // Index 1 exists only when the original was added above.
    g.originalDb = originalReady ? m.gainsDb[1] : m.gainsDb[0];
    g.matched = m.matched;
    return g;
}

float playerVolume(double gainDb, double listenDb) {
    const double v = std::pow(10.0, (gainDb + listenDb) / 20);
    // Tested before the cap, because std::min(1.0, NaN) returns 1, which would be full volume.
    if (std::isnan(v)) return 0;
    return static_cast<float>(std::min(1.0, v));
}

} // namespace zuvo::app
