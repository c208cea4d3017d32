#include "model/project_model.h"

#include "model/import_queue.h"
#include "shell/base/settings.h"

namespace zuvo::app {

// The model as the import queue sees it.
class ProjectModel::Sink final : public ImportSink {
public:
    explicit Sink(ProjectModel& model) : model_(model) {}
    const std::vector<Track>& tracks() const override { return model_.tracks(); }
    QStringList commit(Change change) override { return model_.commit(std::move(change)); }
    void select(const QString& id) override { model_.setSelectedID(id); }
    const std::optional<Notice>& notice() const override { return model_.notice(); }
    void setNotice(std::optional<Notice> notice) override { model_.setNotice(std::move(notice)); }
    void setIssue(std::optional<Notice> issue) override { model_.setIssue(std::move(issue)); }

private:
    ProjectModel& model_;
};

ProjectModel::ProjectModel(bool persist, Settings& settings, PlayerEngine* playback, QObject* parent)
    : QObject(parent), settings_(settings), persist_(persist), transport_(settings, playback), view_(settings),
      audition_(transport_.playback()), videoPart_(settings) {
    sink_ = std::make_unique<Sink>(*this);
    imports_ = new ImportQueue(*sink_, this);
    connectVideo();
    connect(imports_, &ImportQueue::changed, this, &ProjectModel::changed);
    connect(&send_, &parts::SendState::changed, this, &ProjectModel::changed);
}

ProjectModel::~ProjectModel() = default;

void ProjectModel::setSelectedID(std::optional<QString> id) {
    selectedID_ = std::move(id);
    notify(Field::SelectedID);
}

void ProjectModel::setNotice(std::optional<Notice> notice) {
    notice_ = std::move(notice);
    notify(Field::Notice);
}

void ProjectModel::setIssue(std::optional<Notice> issue) {
    issue_ = std::move(issue);
    notify(Field::Issue);
}

} // namespace zuvo::app
