#pragma once
// The private state of the project model: its parts and what only its own
// files use. Included by the model's .cpp files, never by other libraries.

#include "model/audition.h"
#include "model/exporter.h"
#include "model/files/render_folders.h"
#include "model/files/session.h"
#include "model/import_queue.h"
#include "model/import_sink.h"
#include "model/mix_export.h"
#include "model/project_model.h"
#include "model/render_results.h"
#include "model/renderer.h"
#include "model/send_state.h"
#include "model/timeline_span.h"
#include "model/transport.h"
#include "model/undo_history.h"
#include "model/video_part.h"
#include "model/view_state.h"
#include "shell/core/file_ops.h"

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
    const std::optional<Notice>& issue() const override { return model_.issue(); }
    void setIssue(std::optional<Notice> issue) override { model_.setIssue(std::move(issue)); }

private:
    ProjectModel& model_;
};

// The parts in the order they are made; they go in the reverse order. The
// document they read stays in the model, which outlives them.
struct ProjectModel::Parts {
    Parts(ProjectModel& model, Settings& settings, PlayerEngine* playback)
        : transport(settings, playback), view(settings), audition(transport.playback(), settings, folders),
          video(settings), renderer(document(model), settings, folders, results, transport,
                                    {[&model] { return model.refreshSourceWaves(); }, [&model] { model.play(); },
                                     [&model] { return !model.imports().idle(); }}),
          exporter(document(model), settings, folders, renderer, results, mixExport,
                   {[&model]() -> Dialogs& { return model.dialogs(); },
                    [&model]() -> FileOps& { return model.fileOps(); },
                    [&model](std::optional<Notice> notice) { model.setNotice(std::move(notice)); },
                    [&model] { return model.render(); },
                    [&model](bool on) {
                        model.preview_ = on;
                        model.notify(Field::Preview);
                        if (on) model.requestRender();
                    }}),
          span(model.tracks_, renderer), sink(model) {}

    static RenderDocument document(ProjectModel& m) { return {m.tracks_, m.master_, m.preview_, m.previewStart_}; }

    // the model's own folders in the work folder, claimed for its life
    RenderFolders folders;
    parts::UndoHistory undo;
    parts::Transport transport;
    parts::ViewState view;
    parts::MixExport mixExport;
    parts::RenderResults results;
    Audition audition; // after the transport: its players use the playback engine
    parts::Video video;
    parts::SendState send;
    Renderer renderer; // after the results and the transport it fills
    Exporter exporter;
    parts::TimelineSpan span;

    // the import queue's view of the model, and the queue (a child of the model)
    Sink sink;
    ImportQueue* imports = nullptr;
    std::optional<Notice> notice;
    std::optional<Notice> issue;
    Dialogs* dialogs = nullptr; // none: every question is cancelled
    // The project file the document was last written to or read from; what
    // it holds is read again whenever it matters, since another program may
    // have moved, removed or rewritten it. The session names the file, so
    // that a later start knows it too.
    struct Saved {
        QString path;
    };
    std::optional<Saved> saved;
    // the session file and the file operations of every write
    SessionFile session;
    bool sessionUnflushed = false; // the session file's last write is not on the disk yet
    FileOps* fileOps = nullptr;
};

} // namespace zuvo::app
