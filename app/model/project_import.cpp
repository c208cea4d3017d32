// The model's doors to the audio import and the media router.
#include <QFileInfo>
#include <QMimeDatabase>

#include "model/import_queue.h"
#include "model/project_model.h"
#include "model/video_part.h"
#include "shell/base/log.h"

namespace zuvo::app {

namespace {

QStringList localPaths(const QList<QUrl>& urls) {
    QStringList paths;
    for (const QUrl& u : urls) paths << (u.isLocalFile() ? u.toLocalFile() : u.toString());
    return paths;
}

} // namespace

const std::vector<Track>& ProjectModel::regenQueue() const { return imports_->regenQueue(); }
const std::vector<Track>& ProjectModel::regenCurrent() const { return imports_->regenCurrent(); }
const QStringList& ProjectModel::restoreOrder() const { return imports_->restoreOrder(); }
const std::optional<ImportProgress>& ProjectModel::importing() const { return imports_->importing(); }
const std::optional<QString>& ProjectModel::probing() const { return imports_->probing(); }

void ProjectModel::startAiffQueue() { imports_->startAiffQueue(); }
void ProjectModel::cancelImport() {
    if (imports_->importing()) imports_->cancel();
}
bool ProjectModel::importCancelled() const { return imports_->flag()->cancel; }
void ProjectModel::setImporting(std::optional<ImportProgress> importing) {
    imports_->setImporting(std::move(importing));
}
void ProjectModel::setProbing(std::optional<QString> name) { imports_->setProbing(std::move(name)); }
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

bool ProjectModel::isVideo(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf('.');
    if (dot <= 0) return false;
    if (videoExtensions().contains(name.mid(dot + 1).toLower())) return true;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault()) return false;
    if (type.name().startsWith("video/")) return true;
    const QStringList ancestors = type.allAncestors();
    return std::any_of(ancestors.begin(), ancestors.end(), [](const QString& a) { return a.startsWith("video/"); });
}

void ProjectModel::importMixed(const QList<QUrl>& urls) {
    QStringList videos;
    QList<QUrl> others;
    for (const QUrl& u : urls) {
        const QString path = u.isLocalFile() ? u.toLocalFile() : u.toString();
        if (isVideo(path)) videos << path;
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
