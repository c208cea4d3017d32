// Audio files and videos into the project.
#include "model/project_import.h"

#include <QFileInfo>

#include "media/import/audio_kind.h"
#include "model/files/dialogs.h"
#include "model/import_queue.h"
#include "model/project_model.h"
#include "model/video_part.h"
#include "shell/core/log.h"
#include "video/monitor/video_monitor.h"

namespace zuvo::app {

namespace {

// A URL that is not a local file stays in the list as its full text instead of being dropped, so
// the queue gets one entry per URL, in the given order.
QStringList localPaths(const QList<QUrl>& urls) {
    QStringList paths;
    for (const QUrl& u : urls) paths << (u.isLocalFile() ? u.toLocalFile() : u.toString());
    return paths;
}

// A video file as the reference video at `offset`, docked when hidden.
void loadVideo(ProjectModel& model, const QString& path, std::int64_t offset) {
    VideoMonitor& monitor = model.videoPart().monitor();
    // The path is made absolute first because a relative one would give a relative file URL.
    monitor.load(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()), offset);
    // Only a hidden monitor changes its mode; a video loaded into a visible one keeps the mode it
    // has.
    if (monitor.mode() == VideoMode::Hidden) monitor.setMode(VideoMode::Docked);
}

} // namespace

void importFiles(ProjectModel& model, const QList<QUrl>& urls) { model.imports().add(localPaths(urls)); }

void importPanel(ProjectModel& model, Lang lang) {
    const std::optional<QStringList> files =
        model.dialogs().openMany({FileType{{"Audio (*.wav *.WAV *.aif *.AIF *.aiff *.AIFF *.aifc *.AIFC)"}, QString()},
                                  L(K::importFiles, lang)});
    // No answer and an empty choice both count as cancelled, so the queue is not called for
    // either.
    if (!files || files->isEmpty()) {
        Log::write("import", "panou Open: anulat, nicio modificare");
        return;
    }
    Log::write("import", QString("panou Open: OK, %1 selectate").arg(files->size()));
    QList<QUrl> urls;
    for (const QString& f : *files) urls << QUrl::fromLocalFile(f);
    importFiles(model, urls);
}

// With two videos and one WAV, the first video is loaded, the second is only counted in the log,
// and the WAV goes to the queue.
void importMixed(ProjectModel& model, const QList<QUrl>& urls) {
    QStringList videos;
    QList<QUrl> others;
    for (const QUrl& u : urls) {
        const QString path = u.isLocalFile() ? u.toLocalFile() : u.toString();
        // A name that is not UTF-8 text goes to the audio import, which says why it cannot take it.
        if (isVideoPath(path) && !undecodableName(path)) videos << path;
        else others << u;
    }
    if (!videos.isEmpty()) {
        loadVideo(model, videos.front(), 0);
        if (videos.size() >= 2)
            Log::write("video", QString("primite %1 fișiere video; se folosește primul (un singur video de referință)")
                                    .arg(videos.size()));
    }
    if (!others.isEmpty()) importFiles(model, others);
}

void importVideoPanel(ProjectModel& model, bool relink, Lang lang) {
    QStringList patterns;
    for (const QString& ext : videoExtensions()) patterns << "*." + ext << "*." + ext.toUpper();
    QString title = L(relink ? K::videoRelink : K::videoAdd, lang);
    // The button's "…" is a single character, so one chop removes it; a title ending in three
    // plain dots stays as it is.
    if (title.endsWith(QStringLiteral("…"))) title.chop(1);
    const std::optional<QString> file =
        model.dialogs().open({FileType{{"Video (" + patterns.join(' ') + ")"}, QString()}, title});
    Log::write(QStringLiteral("video"), QStringLiteral("panou Open video: ") +
                                            (file ? QStringLiteral("OK") : QStringLiteral("anulat, nicio modificare")));
    if (!file) return;
    const std::optional<VideoRef>& ref = model.videoPart().monitor().ref();
    // The offset is passed by value, read before the load can replace the reference. A relink with
    // no current reference starts at 0, like a new video.
    loadVideo(model, *file, relink && ref ? ref->offsetSamples : 0);
}

} // namespace zuvo::app
