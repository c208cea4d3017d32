#pragma once
// Roles of tracks (set by the editor, proposed from names) and the stereo
// pairs of multichannel files (split, joined again): edits that go through
// the model's commit() like any other.

#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "model/records/record_kinds.h"

namespace zuvo::app {

class ProjectModel;
struct Track;

// One track's role, chosen by the editor; remembered for its structure or its
// Resolve track name. Records an undo step.
void setRole(ProjectModel& model, const QString& id, Role role);
// A group's role in one undo step, remembered by Resolve track name.
void setRole(ProjectModel& model, const QStringList& ids, Role role);
// Roles proposed from the labels of unassigned channel tracks; the count.
int proposeRolesFromNames(ProjectModel& model);
// A stereo pair into its two channel tracks, side by side.
void splitPair(ProjectModel& model, const QString& id);
// The right half that the left half `id` can be joined with again.
std::optional<QString> canRelink(const std::vector<Track>& tracks, const QString& id);
void relinkPair(ProjectModel& model, const QString& id);

} // namespace zuvo::app
