// The model's doors to the audio import and the media router.
#include <QFileInfo>

#include "model/import_queue.h"
#include "model/project_model.h"
#include "model/video_part.h"
#include "shell/base/log.h"
#include "video/monitor/video_monitor.h"

namespace zuvo::app {

namespace {

QStringList localPaths(const QList<QUrl>& urls) {
    QStringList paths;
    for (const QUrl& u : urls) paths << (u.isLocalFile() ? u.toLocalFile() : u.toString());
    return paths;
}

} // namespace

void ProjectModel::add(const QList<QUrl>& urls) { imports_->add(localPaths(urls)); }

void ProjectModel::importPanel() {
    const std::optional<QStringList> files =
        dialogs().openMany({FileType{{"Audio (*.wav *.WAV *.aif *.AIF *.aiff *.AIFF *.aifc *.AIFC)"}, QString()}});
    if (!files || files->isEmpty()) {
        Log::write("import", "panou Open: anulat, nicio modificare");
        return;
    }
    Log::write("import", QString("panou Open: OK, %1 selectate").arg(files->size()));
    QList<QUrl> urls;
    for (const QString& f : *files) urls << QUrl::fromLocalFile(f);
    add(urls);
}

void ProjectModel::importMixed(const QList<QUrl>& urls) {
    QStringList videos;
    QList<QUrl> others;
    for (const QUrl& u : urls) {
        const QString path = u.isLocalFile() ? u.toLocalFile() : u.toString();
        if (isVideoPath(path)) videos << path;
        else others << u;
    }
    if (!videos.isEmpty()) {
        VideoMonitor& monitor = videoPart_.monitor();
        monitor.load(QUrl::fromLocalFile(QFileInfo(videos.front()).absoluteFilePath()), 0);
        if (monitor.mode() == VideoMode::Hidden) monitor.setMode(VideoMode::Docked);
        if (videos.size() >= 2)
            Log::write("video", QString("primite %1 fișiere video; se folosește primul (un singur video de referință)")
                                    .arg(videos.size()));
    }
    if (!others.isEmpty()) add(others);
}

} // namespace zuvo::app
