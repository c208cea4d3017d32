#pragma once
// The one project of the application: the document (tracks, master
// settings, selection, preview window), the video and Resolve references,
// and the operations on them. Its other state lives in parts it owns, each
// with its own changed(field) signal and its own rules: UndoHistory,
// RenderQueue and RenderResults, Transport, ViewState, MixExport, the import
// queue, the Audition and the video; the model coordinates them. The
// model's changed() repeats the import queue's and the send's fields
// (ModelField); a view of any other part listens to that part. Main thread
// only; work that waits (renders) is a QCoro task on the event loop, and late
// results are dropped by comparing the generation.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include "model/bridge/engine.h"
#include "model/change.h"
#include "model/files/dialogs.h"
#include "model/files/export_bundle.h"
#include "model/files/file_ops.h"
#include "model/files/session.h"
#include "model/model_field.h"
#include "model/records/master_settings.h"
#include "model/records/notice.h"
#include "model/records/project_file.h"
#include "model/records/report.h"
#include "model/records/track.h"
#include "shell/base/error_token.h"
#include "shell/base/lang.h"

namespace zuvo::app {

class Audition;
class ImportQueue;
class ImportSink;
class PlayerEngine;
class RenderQueue;
class Settings;
struct UndoItem;
class VideoSync;

namespace parts {
class MixExport;
class RenderResults;
class SendState;
class Transport;
class UndoHistory;
class Video;
class ViewState;
} // namespace parts

class ProjectModel final : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t kPreviewSamples = 960000;
    static constexpr int kDefaultCacheMaxMB = 2048;

    // The error that blocks processed results: the error token.
    struct Blocked {
        ErrorToken token;
        bool operator==(const Blocked&) const = default;
    };

    using Field = ModelField;

    // `settings` and `playback` must outlive the model; without a playback
    // engine the model makes one on a clock-paced null output.
    explicit ProjectModel(bool persist, Settings& settings, PlayerEngine* playback = nullptr,
                          QObject* parent = nullptr);
    ~ProjectModel() override;

    // -- Parts
    parts::UndoHistory& undoHistory() { return undo_; }
    const parts::UndoHistory& undoHistory() const { return undo_; }
    const parts::RenderResults& results() const { return results_; }
    parts::Transport& transport() { return transport_; }
    const parts::Transport& transport() const { return transport_; }
    parts::ViewState& viewState() { return view_; }
    const parts::ViewState& viewState() const { return view_; }
    const parts::MixExport& mixExport() const { return export_; }
    // The reference video, its player and its picture (video/monitor), and
    // the extraction of its sound.
    parts::Video& videoPart() { return videoPart_; }
    const parts::Video& videoPart() const { return videoPart_; }

    // -- Project document
    const std::vector<Track>& tracks() const { return tracks_; }
    const MasterSettings& master() const { return master_; }
    const std::optional<QString>& selectedID() const { return selectedID_; }
    void setSelectedID(std::optional<QString> id);
    bool preview() const { return preview_; }
    std::int64_t previewStart() const { return previewStart_; }
    bool persist() const { return persist_; }

    // -- Edits and undo
    // The one door of every change to the tracks and the master settings:
    // applies it, records it as its undo policy says, notifies, saves the
    // session and asks for a render as it asks. Added tracks get free ids
    // (tracks being rebuilt count); returns them. A change that changes
    // nothing does nothing.
    QStringList commit(Change change);
    // The ids of the project's tracks, those being rebuilt included.
    QSet<QString> takenTrackIds() const;
    // An edit gesture: the changes recorded in between make one undo step.
    void beginEdit();
    void endEdit(const QString& label);
    void undo();
    void redo();
    void removeTrack(const QString& id);
    void clearProject();
    // Asks the editor in `lang` before clearProject(); without dialogs the
    // question counts as declined.
    void confirmAndClear(Lang lang);
    // The panels and alerts the model shows; must outlive the model.
    void setDialogs(Dialogs* dialogs) { dialogs_ = dialogs; }

    // -- Preview window
    void setPreview(bool on);
    void previewFromCursor();
    std::int64_t anchoredStart() const;

    // -- Renders
    // Starts a render of the current state and resumes when its runner ended.
    QCoro::Task<> render();
    // Resumes when the last queued runner has ended.
    QCoro::Task<> settled();
    void cancelRender();
    int generation() const;
    // The clean-up cache limit: the user default "cacheMaxMB", else 2048.
    int cacheMaxMB() const;

    // -- Render state queries
    QString signature() const;
    std::optional<zuvo::app::Report> currentReport() const;
    bool hasProcessing() const;
    std::optional<ErrorToken> missingFilesToken() const;
    std::optional<Blocked> blocked() const;
    // A failed render that blocks the processed mix: blocked() less the
    // failures of playback, saving and export.
    std::optional<Blocked> renderBlocked() const;
    bool processedUpdating() const;
    QString origKey(const std::optional<RenderInterval>& interval) const;

    // -- Waveforms (wave_map.h)
    QCoro::Task<> refreshSourceWaves();

    // -- Transport (transport.h)
    // Stops the audition and plays; a play that cannot start shows why.
    void play();
    // What the transport keeps in step: the project's video monitor unless
    // another is set. `video` must outlive the model.
    void setVideo(VideoSync* video);

    // -- Audition of a track's variants (model/audition.h)
    Audition& audition() { return audition_; }

    // -- Notices and progress of other work
    const std::optional<zuvo::app::Notice>& notice() const { return notice_; }
    void setNotice(std::optional<zuvo::app::Notice> notice);
    const std::optional<zuvo::app::Notice>& issue() const { return issue_; }
    void setIssue(std::optional<zuvo::app::Notice> issue);

    // -- Project files and the session (project_document.cpp, session.cpp)
    // The document of the current state, tracks being rebuilt included.
    ProjectFile snapshot() const;
    // Takes over a project document; bytes that do not decode change nothing
    // and are logged. `label` names the source: "sesiune" or a file's path.
    void apply(const QByteArray& document, const QString& label);
    void openProject();
    void saveProject();
    // What the save and open panels offer for project files.
    static FileType projectType();
    const std::optional<ResolveRef>& resolveRef() const { return resolveRef_; }
    void setResolveRef(std::optional<ResolveRef> ref);
    // Send to Resolve: the shown card (Field::SendCard) and the send's
    // bookkeeping; nothing of it is saved.
    parts::SendState& send() { return send_; }
    const parts::SendState& send() const { return send_; }
    // The dialogs set, or without them ones that answer every question with
    // a cancel.
    Dialogs& dialogs();
    // The file operations of the session and project writes and the export.
    void setFileOps(FileOps* ops) { fileOps_ = ops; }

    // -- Mix export (project_export.cpp; mix_export.h holds the state)
    // The interactive export: render the whole project when needed, ask,
    // write the bundle; outcomes go to the notice, the error and the log.
    QCoro::Task<> exportMix();
    // The current mix (and its report, when there is one) to `to`, without
    // dialogs or stems.
    ExportStatus writeExport(const QString& to);
    // -- Audio import (import_queue.h holds its queues, progress and cancel)
    ImportQueue& imports() { return *imports_; }
    const ImportQueue& imports() const { return *imports_; }
    // Audio files into tracks; refusals go to `issue`. Returns at once.
    void add(const QList<QUrl>& urls);
    // The open panel for audio files, its choice handed to add().
    void importPanel();
    // Videos (by extension or type) and everything else: the first video
    // becomes the reference video at offset 0 and shows docked when hidden,
    // the rest goes to add() in one call.
    void importMixed(const QList<QUrl>& urls);
    // The open panel for one video: a new reference at 0, or with `relink`
    // the file of the current reference again at its offset.
    void importVideoPanel(bool relink);
    // The video's audio streams into WAV files beside a chosen one and
    // tracks at the video's offset (project_extract.cpp). Every outcome
    // ends in the notice and the log.
    void extractVideoAudioPanel();
    QCoro::Task<> extractVideoAudio(QString target);

signals:
    void changed(zuvo::app::ModelField field);

private:
    class Sink;
    // Writes "session.zuvo" in the support folder unless `persist` is off. A
    // failure is logged and shown once (notice errSave) until a write works.
    void saveSession();
    // Starts a render without waiting: a task of its own on the event loop,
    // so that the edits of one gesture finish first.
    void requestRender();
    void logMaster() const;
    // render orchestration (project_render.cpp)
    QCoro::Task<> run(int g);
    // One engine render of the current state as the current job; nothing
    // when the model went away, the render failed or a newer generation
    // took over (its folder removed).
    QCoro::Task<std::optional<RenderOutput>> renderGeneration(int g, QString genDir, RenderOptions options);
    bool applyProcessed(int g, const QString& folder, RenderOutput out, const QString& sig);
    QCoro::Task<bool> renderOriginal(int g, const QString& folder, int cacheMaxMB,
                                     std::optional<RenderInterval> interval);
    void handleFailure(int g, const EngineError& error);
    void endGeneration(int g);
    void logRender(int g, bool prepared);
    std::optional<RenderInterval> renderInterval() const;
    // edits
    void record(UndoItem item);
    void applyStep(const UndoItem& item, bool forward);
    void notify(Field field) { emit changed(field); }
    void connectVideo();
    // export
    QCoro::Task<> exportCurrentMix();
    // Why the current mix cannot be exported, in `lang`; none when it can.
    std::optional<QString> exportBlocker(Lang lang) const;
    // Writes the bundle from the mix file, the "report.json" beside it and,
    // with stems, a stems render of the whole project.
    QCoro::Task<ExportStatus> writeBundle(ExportBundle& bundle, QString mix, bool withStems);
    FileOps& fileOps() const { return fileOps_ ? *fileOps_ : FileOps::system(); }
    void resetResults();

    Settings& settings_;
    bool persist_ = true;
    // The parts, held in one private block (project_model.cpp); the names
    // below are references into it.
    struct Parts;
    std::unique_ptr<Parts> parts_;
    parts::UndoHistory& undo_;
    RenderQueue& queue_;
    parts::Transport& transport_;
    parts::ViewState& view_;
    parts::MixExport& export_;
    parts::RenderResults& results_;
    Audition& audition_;
    parts::Video& videoPart_;
    parts::SendState& send_;

    // the document
    std::vector<Track> tracks_;
    MasterSettings master_;
    std::optional<QString> selectedID_;
    bool preview_ = false;
    std::int64_t previewStart_ = 0;

    std::optional<zuvo::app::Notice> notice_;
    std::optional<zuvo::app::Notice> issue_;
    std::unique_ptr<ImportSink> sink_;
    ImportQueue* imports_ = nullptr; // a child of the model
    // project documents and session
    std::optional<ResolveRef> resolveRef_;
    Dialogs* dialogs_ = nullptr;
    FileOps* fileOps_ = nullptr;
    SessionFile session_;
    bool sessionUnflushed_ = false; // the session file's last write is not on the disk yet
};

} // namespace zuvo::app
