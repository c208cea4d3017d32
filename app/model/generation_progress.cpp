#include "model/generation_progress.h"

#include <algorithm>

#include "core/master_costs.h"
#include "core/work_costs.h"
#include "model/track_lengths.h"

namespace zuvo::app {

namespace {

using C = zuvo::WorkCosts;

// The master bus over `n` frames, as the engine plans it.
double masterWork(const MasterSettings& m, const std::vector<Track>& tracks, double n) {
    const auto count = [&](Role role) {
        return std::size_t(std::count_if(tracks.begin(), tracks.end(),
                                         [role](const Track& t) { return t.role.kindOr(Role::Unassigned) == role; }));
    };
    // The request gives both offsets with the balance and the ceiling with the limiter.
    const master::BusShape shape{.dialogue = count(Role::Dialogue),
                                 .music = count(Role::Music),
                                 .sfx = count(Role::Sfx),
                                 .tracks = tracks.size(),
                                 .balance_music = m.balance,
                                 .balance_sfx = m.balance,
                                 .ducking = m.duck,
                                 .target = m.targetLufs != 0,
                                 .limiter = m.limiterOn};
    return n * master::frame_work(shape);
}

} // namespace

GenerationWork generationWork(const std::vector<Track>& tracks, const MasterSettings& master,
                              const std::optional<RenderInterval>& interval, bool original) {
    const TrackLengths lengths;
    const std::optional<RenderInterval> span = interval ? interval : lengths.span(tracks);
    if (!original || !span || span->length <= 0) return {};
    const double mix = double(span->length);
    // Each track read and kept whole, its frames in the interval placed,
    // made again for the peak table and the waveform files, and let go.
    double reading = 0.0, placed = 0.0;
    // Kept in a file until it is placed, or in fresh memory when it is the
    // only track (kFresh is a stereo frame's: two samples).
    const double keep = tracks.size() > 1 ? C::kKeep : C::kFresh / 2;
    for (const Track& t : tracks) {
        const std::optional<SampleCount> length = lengths.of(t);
        if (!length) continue;
        const double channels = t.channel && !t.channelR ? 1.0 : 2.0;
        reading += double(*length) * channels * (C::kRead + keep);
        const double from = double(std::max(t.startSample, span->start));
        const double to = double(std::min(t.startSample + *length, span->start + span->length));
        placed += std::max(to - from, 0.0) * (C::kPlace + C::kRemake + C::kRelease);
    }
    const double stems = double(tracks.size());
    // Both: the mix in fresh memory, looked over, written with its peak
    // table, and the stems made again in one buffer.
    const double both = placed + mix * (2 * C::kFresh + C::kScale + C::kWrite + (stems + 1) * C::kPeaks +
                                        std::max(stems - 1, 0.0) * C::kClear);
    const double processed = both + mix * stems * (C::kWave + (master.on ? C::kGains : 0.0)) +
                             (master.on ? masterWork(master, tracks, mix) : mix * C::kMeasure);
    return {(reading + both + mix * C::kMeasure) / processed, reading / (reading + processed)};
}

GenerationProgress::GenerationProgress(GenerationWork work) : work_(work) {}

double GenerationProgress::processed(double fraction) {
    done_ = std::max(done_, std::clamp(fraction, 0.0, 1.0));
    return show(done_ / (1.0 + originalPart()));
}

void GenerationProgress::loaded(double fraction) {
    if (!loaded_) loaded_ = std::clamp(fraction, 0.0, 1.0);
}

double GenerationProgress::original(double fraction) {
    const double part = originalPart();
    return show((1.0 + part * std::clamp(fraction, 0.0, 1.0)) / (1.0 + part));
}

double GenerationProgress::originalPart() const {
    return work_.original * (1.0 - loaded_.value_or(std::max(done_, work_.loading)));
}

double GenerationProgress::show(double value) {
    shown_ = std::max(shown_, std::min(value, 1.0));
    return shown_;
}

} // namespace zuvo::app
