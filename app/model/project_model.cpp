#include "model/project_model.h"

#include "model/audition.h"
#include "model/bridge/render_queue.h"
#include "model/import_queue.h"
#include "model/mix_export.h"
#include "model/render_results.h"
#include "model/send_state.h"
#include "model/transport.h"
#include "model/undo_history.h"
#include "model/video_part.h"
#include "model/view_state.h"
#include "shell/base/settings.h"

namespace zuvo::app {

// The parts in the order they are made; they go in the reverse order.
struct ProjectModel::Parts {
    Parts(Settings& settings, PlayerEngine* playback)
        : transport(settings, playback), view(settings), audition(transport.playback(), settings), video(settings) {}

    parts::UndoHistory undo;
    RenderQueue queue;
    parts::Transport transport;
    parts::ViewState view;
    parts::MixExport mixExport;
    parts::RenderResults results;
    Audition audition; // after the transport: its players use the playback engine
    parts::Video video;
    parts::SendState send;
};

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
    : QObject(parent), settings_(settings), persist_(persist), parts_(std::make_unique<Parts>(settings, playback)),
      undo_(parts_->undo), queue_(parts_->queue), transport_(parts_->transport), view_(parts_->view),
      export_(parts_->mixExport), results_(parts_->results), audition_(parts_->audition), videoPart_(parts_->video),
      send_(parts_->send) {
    sink_ = std::make_unique<Sink>(*this);
    imports_ = new ImportQueue(*sink_, this);
    connectVideo();
    connect(imports_, &ImportQueue::changed, this, &ProjectModel::changed);
    connect(&send_, &parts::SendState::changed, this, &ProjectModel::changed);
}

ProjectModel::~ProjectModel() = default;

QCoro::Task<> ProjectModel::settled() { return queue_.settled(); }

int ProjectModel::generation() const { return queue_.generation(); }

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

void ProjectModel::clearRenderError() { results_.clearError(); }

} // namespace zuvo::app
