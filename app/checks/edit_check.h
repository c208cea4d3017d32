// The edit-import check of the multichannel mode: a Resolve timeline
// inventory imported as an edit, its rendered mix against a sum of the
// clips' source samples placed from the inventory alone, and, for
// information, each Resolve track's placement against Resolve's export.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

#include <qcoro/qcorotask.h>

#include "base/result.h"
#include "checks/check_result.h"

namespace zuvo::app {
class Settings;
struct ResolveInventory;
} // namespace zuvo::app

namespace zuvo::app::checks {

// One clip as the inventory places it, in samples at the project rate from the
// timeline's first frame.
struct ExpectedClip {
    int track = 0; // the Resolve track's "index"
    QString path;
    std::int64_t start = 0;
    std::int64_t off = 0;
    std::int64_t len = 0;
    bool operator==(const ExpectedClip&) const = default;
};

// The usable clips of the inventory, in order (WAV sources that exist, with
// a start and a duration of at least one frame); or the one failure text of
// a frame rate or a conversion that cannot give a sample count.
Result<std::vector<ExpectedClip>, QString> expectedClips(const ResolveInventory& inv);

// `wav`: Resolve's export of the same timeline; `out` is not used.
QCoro::Task<CheckResult> editCheck(QString wav, QString out, Settings& settings);

} // namespace zuvo::app::checks
