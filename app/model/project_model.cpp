/*
 * Builds the project model around its privately held parts and forwards most calls to them:
 * renders to the renderer, notices and issues to plain fields, the rest by handing out the part
 * itself. The constructor also connects the parts, so that an import, a render result or a
 * transport change can drop a held play or a notice that no longer applies. Setters store first
 * and then emit changed() with the field's name, and listeners read the new value back through the
 * getters.
 */
#include "model/project_model.h"

#include "model/import_queue.h"
#include "model/project_parts.h"
#include "shell/core/settings.h"

namespace zuvo::app {

ProjectModel::ProjectModel(bool persist, Settings& settings, PlayerEngine* playback, QObject* parent)
    : QObject(parent), settings_(settings), persist_(persist),
      parts_(std::make_unique<Parts>(*this, settings, playback)) {
    // The queue needs the sink, so it is made once the parts exist. Until this line imports is
    // null, and callbacks given to the parts that reach imports() must not run before it. The
    // model is its QObject parent and deletes it, hence the plain pointer.
    parts_->imports = new ImportQueue(parts_->sink, this);
    connectVideo();
    connect(parts_->imports, &ImportQueue::changed, this, &ProjectModel::changed);
    // A play held for an import that ended asking for no render waits no
    // longer: no mix comes.
    connect(parts_->imports, &ImportQueue::changed, this, [this] {
        // Both tests are needed: with the queue idle but a render still under way, a mix may yet
        // come and the hold must stay.
        if (parts_->imports->idle() && !parts_->renderer.underWay()) parts_->transport.dropHold();
    });
    connect(&parts_->send, &parts::SendState::changed, this, &ProjectModel::changed);
    // Each render asked for looks at the files again (an empty project's
    // too): a notice of missing ones is reviewed then.
    // A mix that is ready ends the notice that it is not.
    connect(&parts_->results, &parts::RenderResults::changed, this, [this](parts::RenderResults::Field field) {
        // The signal names the field, not its value, so the value is read here; results that stop
        // being stale cause no review.
        if (field == parts::RenderResults::Field::Stale && parts_->results.stale()) reviewNotice();
        if (field == parts::RenderResults::Field::Report && parts_->results.report() && parts_->notice &&
            parts_->notice->key == K::playNotReady)
            setNotice(std::nullopt);
    });
    // A held play that ends, by a play, a stop or a render that brings no
    // mix, takes its notice with it.
    connect(&parts_->transport, &parts::Transport::changed, this, [this](parts::Transport::Field field) {
        // Only the playNotReady notice is cleared, any other stays. If the report handler above
        // has cleared it already, the notice is empty and nothing is emitted twice.
        if (field == parts::Transport::Field::PlayPending && !parts_->transport.playPending() && parts_->notice &&
            parts_->notice->key == K::playNotReady)
            setNotice(std::nullopt);
    });
}

// Defined here, where Parts is a complete type; the header only declares it, and unique_ptr could
// not delete it there.
ProjectModel::~ProjectModel() = default;

parts::UndoHistory& ProjectModel::undoHistory() { return parts_->undo; }
const parts::UndoHistory& ProjectModel::undoHistory() const { return parts_->undo; }
const parts::RenderResults& ProjectModel::results() const { return parts_->results; }
parts::Transport& ProjectModel::transport() { return parts_->transport; }
const parts::Transport& ProjectModel::transport() const { return parts_->transport; }
parts::ViewState& ProjectModel::viewState() { return parts_->view; }
const parts::ViewState& ProjectModel::viewState() const { return parts_->view; }
const parts::MixExport& ProjectModel::mixExport() const { return parts_->mixExport; }
parts::Video& ProjectModel::videoPart() { return parts_->video; }
const parts::Video& ProjectModel::videoPart() const { return parts_->video; }
Audition& ProjectModel::audition() { return parts_->audition; }
parts::SendState& ProjectModel::send() { return parts_->send; }
const parts::SendState& ProjectModel::send() const { return parts_->send; }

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

// Chosen anew at each call, so the exporter, which asks through a callback, follows a later
// setFileOps(); setting null goes back to the system's operations.
FileOps& ProjectModel::fileOps() const { return parts_->fileOps ? *parts_->fileOps : FileOps::system(); }

// The id is not checked against the tracks, and the signal is sent even when the selection stays
// the same.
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

// results() hands the results out as const, so clearing the error from outside goes through here.
void ProjectModel::clearRenderError() { parts_->results.clearError(); }

} // namespace zuvo::app
