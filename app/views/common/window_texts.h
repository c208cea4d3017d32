// Small pure texts and choices of the main window, shared by its rows and
// the inspector: level values, the time readout, role names, the warnings
// shown for a report and the selected track.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

#include "model/records/master_settings.h"
#include "model/records/notice.h"
#include "model/records/report.h"
#include "model/records/track.h"
#include "shell/core/lang.h"

namespace zuvo::app {

// "undefined" (in `lang`) for a missing value, else the value with one
// decimal in the language's format, a space and the unit: "-23.0 LUFS",
// "-23,0 LUFS" in ro and es.
QString fmt(std::optional<double> value, const QString& unit, Lang lang);

// The playhead readout "MM:SS.mmm" for a position in samples at 48 kHz.
// Rounded to whole milliseconds first, so 59.9996 s reads "01:00.000";
// minutes do not wrap into hours. Negative positions keep their sign.
QString timeString(std::int64_t samples);

// The display name of a track role: dialogue, music and sfx (exact, case
// sensitive); anything else reads "Role not set".
QString roleName(const OrText<Role>& role, Lang lang);

// The report's own warnings, then the window's: a missed loudness target and
// a peak over 0 with the ceiling off (master on and reported), or else a
// clipping mix.
QStringList visibleWarnings(const Report& report, const MasterSettings& master, Lang lang);

// A notice's text and its detail after ": " (in place of the text's final
// full stop), followed by "and 2 more" for what the detail leaves unnamed;
// the text alone without a detail. Each further part follows on a line of
// its own, the parts of a part indented under it.
QString noticeText(const Notice& notice, Lang lang);
// The same on one line, for the status bar: each further part after " · "
// (kNoticePartGap).
QString noticeLine(const Notice& notice, Lang lang);
inline const QString kNoticePartGap = QStringLiteral(" · ");

// The track whose id is `selectedID` (the first such), else the first
// track; none without tracks.
std::optional<Track> selectedTrack(const std::vector<Track>& tracks, const std::optional<QString>& selectedID);

} // namespace zuvo::app
