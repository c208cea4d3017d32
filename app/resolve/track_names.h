#pragma once
// Track names from Resolve: the channel tracks of one multichannel file take
// the names and numbers of a Resolve timeline's audio tracks when the two
// structures match.

#include <vector>

#include <QByteArray>
#include <QString>

#include "model/records/notice.h"
#include "shell/core/lang.h"

namespace zuvo::app {

class ProjectModel;
struct Track;

// The positions, in track order, of the channel tracks that read the same
// file as `track`.
std::vector<int> groupOf(const ProjectModel& model, const Track& track);

// Names the group of the track `trackID` from the inventory in `bytes`:
// resolveBad, resolveSplit or resolveMismatch change nothing;
// resolveApplied and resolveSyncOff say the names were taken, the lengths
// of the latter in the number format of `lang`.
Notice applyResolveInventory(ProjectModel& model, const QByteArray& bytes, const QString& trackID,
                             Lang lang = Lang::en);

// Asks for the inventory file, then applies it; the result goes to the
// model's notice or issue. Cancel or an unreadable file ends it silently.
void importResolveNames(ProjectModel& model, const QString& trackID, Lang lang = Lang::en);

} // namespace zuvo::app
