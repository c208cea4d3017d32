#include "model/records/level_match.h"

#include <algorithm>
#include <cmath>

namespace zuvo::app {

PlaybackGains matchLevels(const std::optional<Report::Levels>& processed, const std::optional<Report::Levels>& original,
                          bool originalReady) {
    PlaybackGains g;
    double baseP = 0;
    double baseO = 0;
    const auto lufsP = processed ? processed->integrated_lufs : std::nullopt;
    const auto lufsO = original ? original->integrated_lufs : std::nullopt;
    if (originalReady && lufsP && lufsO) {
        const double d = *lufsP - *lufsO;
        if (d > 0) baseP = -d;
        else baseO = d;
        g.matched = true;
    }
    const auto peakOf = [](const std::optional<Report::Levels>& l) {
        return l && l->sample_peak_dbfs ? *l->sample_peak_dbfs : kMissingPeakDbfs;
    };
    double peak = peakOf(processed) + baseP;
    if (originalReady) peak = std::max(peak, peakOf(original) + baseO);
    const double headroom = peak > kPlaybackCeilingDbfs ? kPlaybackCeilingDbfs - peak : 0;
    g.processedDb = baseP + headroom;
    g.originalDb = baseO + headroom;
    return g;
}

float playerVolume(double gainDb, double listenDb) {
    const double v = std::pow(10.0, (gainDb + listenDb) / 20);
    if (std::isnan(v)) return 0;
    return static_cast<float>(std::min(1.0, v));
}

} // namespace zuvo::app
