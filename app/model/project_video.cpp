// The model's side of the video monitor: its callbacks, the transport's
// link to it and the open panel for videos.
#include <QFileInfo>

#include "model/project_model.h"
#include "model/transport.h"
#include "model/video_part.h"
#include "shell/base/log.h"

namespace zuvo::app {

void ProjectModel::connectVideo() {
    transport_.setVideo(&videoPart_);
    VideoMonitor& monitor = videoPart_.monitor();
    monitor.onChange = [this] { saveSession(); };
    monitor.resync = [this] { transport_.syncVideo(false); };
}

void ProjectModel::importVideoPanel(bool relink) {
    QStringList patterns;
    for (const QString& ext : videoExtensions()) patterns << "*." + ext << "*." + ext.toUpper();
    const std::optional<QString> file = dialogs().open({FileType{{"Video (" + patterns.join(' ') + ")"}, QString()}});
    Log::write(QStringLiteral("video"), QStringLiteral("panou Open video: ") +
                                            (file ? QStringLiteral("OK") : QStringLiteral("anulat, nicio modificare")));
    if (!file) return;
    VideoMonitor& monitor = videoPart_.monitor();
    const std::int64_t offset = relink && monitor.ref() ? monitor.ref()->offsetSamples : 0;
    monitor.load(QUrl::fromLocalFile(QFileInfo(*file).absoluteFilePath()), offset);
    if (monitor.mode() == VideoMode::Hidden) monitor.setMode(VideoMode::Docked);
}

} // namespace zuvo::app
