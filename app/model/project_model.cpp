#include "model/project_model.h"

#include "model/import_queue.h"
#include "model/project_parts.h"
#include "shell/base/settings.h"

namespace zuvo::app {

ProjectModel::ProjectModel(bool persist, Settings& settings, PlayerEngine* playback, QObject* parent)
    : QObject(parent), settings_(settings), persist_(persist),
      parts_(std::make_unique<Parts>(*this, settings, playback)), undo_(parts_->undo), transport_(parts_->transport),
      view_(parts_->view), export_(parts_->mixExport), results_(parts_->results), audition_(parts_->audition),
      videoPart_(parts_->video), send_(parts_->send) {
    parts_->imports = new ImportQueue(parts_->sink, this);
    connectVideo();
    connect(parts_->imports, &ImportQueue::changed, this, &ProjectModel::changed);
    connect(&send_, &parts::SendState::changed, this, &ProjectModel::changed);
    // Each render asked for looks at the files again (an empty project's
    // too): a notice of missing ones is reviewed then.
    connect(&results_, &parts::RenderResults::changed, this, [this](parts::RenderResults::Field field) {
        if (field == parts::RenderResults::Field::Stale && results_.stale()) reviewNotice();
    });
}

ProjectModel::~ProjectModel() = default;

QCoro::Task<> ProjectModel::render() { return parts_->renderer.render(); }

QCoro::Task<> ProjectModel::settled() { return parts_->renderer.settled(); }

void ProjectModel::cancelRender() { parts_->renderer.cancel(); }

int ProjectModel::generation() const { return parts_->renderer.generation(); }

QString ProjectModel::signature() const { return parts_->renderer.signature(); }

std::optional<Report> ProjectModel::currentReport() const { return parts_->renderer.currentReport(); }

bool ProjectModel::hasProcessing() const { return parts_->renderer.hasProcessing(); }

const parts::TimelineSpan& ProjectModel::timelineSpan() const { return parts_->span; }

void ProjectModel::setFileOps(FileOps* ops) { parts_->fileOps = ops; }

void ProjectModel::setDialogs(Dialogs* dialogs) { parts_->dialogs = dialogs; }

ImportQueue& ProjectModel::imports() { return *parts_->imports; }

const ImportQueue& ProjectModel::imports() const { return *parts_->imports; }

FileOps& ProjectModel::fileOps() const { return parts_->fileOps ? *parts_->fileOps : FileOps::system(); }

void ProjectModel::setSelectedID(std::optional<QString> id) {
    selectedID_ = std::move(id);
    notify(Field::SelectedID);
}

Lang ProjectModel::lang() const { return currentLang(settings_); }

const std::optional<Notice>& ProjectModel::notice() const { return parts_->notice; }

const std::optional<Notice>& ProjectModel::issue() const { return parts_->issue; }

void ProjectModel::setNotice(std::optional<Notice> notice) {
    parts_->notice = std::move(notice);
    notify(Field::Notice);
}

void ProjectModel::setIssue(std::optional<Notice> issue) {
    parts_->issue = std::move(issue);
    notify(Field::Issue);
}

void ProjectModel::clearRenderError() { results_.clearError(); }

} // namespace zuvo::app
