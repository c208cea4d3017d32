#pragma once
// Files into the project: audio files as tracks through the import queue,
// videos as the reference video, and the reference video's sound as tracks.
// Doors over the model's public surface, like the roles and pairs.

#include <QList>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include "shell/core/lang.h"

namespace zuvo::app {

class ProjectModel;

// Audio files into tracks; refusals go to the model's issue. Returns at once.
void importFiles(ProjectModel& model, const QList<QUrl>& urls);
// The open panel for audio files, titled as the import in `lang`, its
// choice handed to importFiles().
void importPanel(ProjectModel& model, Lang lang);
// Videos (by extension or type) and everything else: the first video
// becomes the reference video at offset 0 and shows docked when hidden, the
// rest goes to importFiles() in one call.
void importMixed(ProjectModel& model, const QList<QUrl>& urls);
// The open panel for one video, titled as the button that opens it: a new
// reference at 0, or with `relink` the file of the current reference again
// at its offset.
void importVideoPanel(ProjectModel& model, bool relink, Lang lang);
// The reference video's audio streams into WAV files beside a chosen one,
// and tracks at the video's offset. Every outcome ends in the notice and
// the log.
void extractVideoAudioPanel(ProjectModel& model);
QCoro::Task<> extractVideoAudio(ProjectModel& model, QString target);

} // namespace zuvo::app
