// The pairs check of the multichannel mode: a recording whose iXML list
// names its channels, through the import of stereo pairs and mono tracks,
// renders, solo, mute and level, splitting and relinking the pair, roles
// and the role library, names from a Resolve inventory, a saved project and
// an export, each compared with an independent reading of the files.
#pragma once

#include <QString>

#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "checks/check_result.h"
#include "checks/ixml_reader.h"

namespace zuvo::app {
class Settings;
}

namespace zuvo::app::checks {

// One track the import must make: its only or left channel, and the right
// channel of a pair.
struct LayoutEntry {
    int l = 0;
    std::optional<int> r;
    bool operator==(const LayoutEntry&) const = default;
};

// Two channel names of a pair: equal length of at least two characters,
// ending in "L"/"l" and "R"/"r", the same before that.
bool lrNames(const QString& a, const QString& b);
// The tracks expected from the iXML list, in order.
std::vector<LayoutEntry> expectedLayout(const std::vector<IxTrack>& list);

// `settings`: the run's store, handed to every model the check makes.
QCoro::Task<CheckResult> pairsCheck(QString wav, QString out, Settings& settings);

} // namespace zuvo::app::checks
