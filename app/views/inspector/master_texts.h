// The texts and choices of the Master tab that need no window: the
// over-zero flag, the result block's message and note, the result summary,
// the closed cards' warnings and the functions' status lines.
#pragma once

#include <QString>

#include <optional>

#include "model/records/master_settings.h"
#include "model/records/report.h"
#include "shell/core/lang.h"
#include "shell/core/text_keys.h"
#include "views/common/tone.h"

namespace zuvo::app {

class ProjectModel;

namespace insp {

// The mix true peak above 0 dBTP, or failing that the mix sample peak above
// 0 dBFS; false without a report or without mix levels.
bool overZero(const std::optional<Report>& current);

// What the result block shows instead of its grid, or nothing when it shows
// the grid: "Recalculating…" while the master bus is on and no report is
// current (that there is no result, without tracks), the "Master is off"
// text when it is off or the report has no master part.
std::optional<QString> resultMessage(const std::optional<Report>& current, const MasterSettings& master, bool hasTracks,
                                     Lang lang);

// "Gain applied +3.2 dB · Limiting 0.8 dB", the numbers in the language's
// format ("+3,2" in ro and es).
QString gainLine(const Report::Master& m, Lang lang);

// The note for a missed target (boost or limiter wording by the 11.9 dB
// rule); nothing when the settings have no target or it was reached.
std::optional<QString> targetNote(const Report::Master& m, int target, Lang lang);

// "-16.0 LUFS · -1.2 dBTP" of the master's after levels (by fmt()), else "—".
QString resultSummary(const std::optional<Report>& current, Lang lang);

// The warnings shown under the closed loudness and ceiling cards.
QString loudnessWarning(const std::optional<Report>& current, const MasterSettings& master, Lang lang);
QString ceilingWarning(const MasterSettings& master, bool overZero, Lang lang);

// A function's status line: symbol, text and tone; none when the master
// bus is off (no line of that key).
struct StatusView {
    QString symbol;
    QString text;
    Tone tone;
};
std::optional<StatusView> masterStatus(const ProjectModel& model, K key, Lang lang);

// "Custom" or the name of the current preset.
QString presetName(const MasterSettings& master, Lang lang);

} // namespace insp
} // namespace zuvo::app
