/*
 * Prices the work of a render by kind. Amounts gather in one array with a slot for each kind, and
 * the operators add and scale it slot by slot. Work::units then weighs each slot with
 * WorkCosts::of and sums them into one figure.
 */
#include "core/work_costs.h"

namespace zuvo {

double WorkCosts::of(WorkKind kind) const {
    switch (kind) {
    case WorkKind::Hash:
    case WorkKind::Load:
        return 1.0;
    case WorkKind::Fresh:
        return fresh;
    case WorkKind::Place:
        return place;
    case WorkKind::Bus:
        return bus;
    case WorkKind::Scale:
        return scale;
    case WorkKind::Measure:
        return measure;
    case WorkKind::Loudness:
        return loudness;
    case WorkKind::Speech:
        return speech;
    case WorkKind::Limit:
        return limit;
    case WorkKind::Write:
        return write;
    case WorkKind::Remake:
        return remake;
    case WorkKind::Clear:
        return clear;
    case WorkKind::Gains:
        return gains;
    case WorkKind::Peaks:
        return peaks;
    case WorkKind::Wave:
        return wave;
    case WorkKind::Release:
        return release;
    case WorkKind::File:
        return file;
    }
    // Each kind returns above, so only a value outside the enumeration comes here, and it weighs
    // nothing.
    return 0.0;
}

Work& Work::operator+=(const Work& other) {
    for (std::size_t k = 0; k < kWorkKinds; ++k)
        amounts_[k] += other.amounts_[k];
    return *this;
}

Work operator*(double k, Work w) {
    for (double& amount : w.amounts_)
        amount *= k;
    return w;
}

double Work::units(const WorkCosts& costs) const {
    double units = 0.0;
    // At the default costs, 1000 frames placed and one file made come to 1000 * 4.0 + 1.5e6 =
    // 1504000.
    for (std::size_t k = 0; k < kWorkKinds; ++k)
        units += amounts_[k] * costs.of(static_cast<WorkKind>(k));
    return units;
}

} // namespace zuvo
