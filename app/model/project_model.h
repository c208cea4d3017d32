#pragma once
// The one project of the application: the document, the one door of its
// changes (commit) and the operations on it. Its other state lives in parts
// it owns, each with its own rules and changed() signal, which the views
// that show it listen to. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "model/change.h"
#include "model/model_field.h"
#include "model/records/master_settings.h"
#include "model/records/notice.h"
#include "model/records/project_file.h"
#include "model/records/report.h"
#include "model/records/track.h"
#include "shell/core/lang.h"

namespace zuvo::app {

class Audition;
class Dialogs;
class Exporter;
class FileOps;
class ImportQueue;
class PlayerEngine;
class Settings;
struct UndoItem;

namespace parts {
class MixExport;
class RenderResults;
class SendState;
class TimelineSpan;
class Transport;
class UndoHistory;
class Video;
class ViewState;
} // namespace parts

class ProjectModel final : public QObject {
    Q_OBJECT
public:
    using Field = ModelField;

    // `settings` and `playback` must outlive the model; without a playback
    // engine the model makes one on a clock-paced null output.
    explicit ProjectModel(bool persist, Settings& settings, PlayerEngine* playback = nullptr,
                          QObject* parent = nullptr);
    ~ProjectModel() override;

    // -- Parts
    parts::UndoHistory& undoHistory();
    const parts::UndoHistory& undoHistory() const;
    const parts::RenderResults& results() const;
    parts::Transport& transport();
    const parts::Transport& transport() const;
    parts::ViewState& viewState();
    const parts::ViewState& viewState() const;
    const parts::MixExport& mixExport() const;
    // The reference video, its picture and the extraction of its sound.
    parts::Video& videoPart();
    const parts::Video& videoPart() const;
    // What the project covers on the timeline, told by its files.
    const parts::TimelineSpan& timelineSpan() const;

    // -- Project document
    const std::vector<Track>& tracks() const { return tracks_; }
    const MasterSettings& master() const { return master_; }
    const std::optional<QString>& selectedID() const { return selectedID_; }
    void setSelectedID(std::optional<QString> id);
    bool preview() const { return preview_; }
    std::int64_t previewStart() const { return previewStart_; }

    // -- Edits and undo
    // The one door of every change to the tracks and the master: applies,
    // records, notifies, saves and renders as the change asks. Added tracks
    // get free ids (tracks being rebuilt count), returned.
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
    // Asks before clearProject(); without dialogs the answer is no.
    void confirmAndClear(Lang lang);
    // The panels and alerts the model shows; must outlive the model.
    void setDialogs(Dialogs* dialogs);

    // -- Preview window and renders (renderer.h)
    void setPreview(bool on);
    void previewFromCursor();
    // A render of the current state; resumes when its runner ended.
    QCoro::Task<> render();
    // Resumes when the last queued render has ended.
    QCoro::Task<> settled();
    void cancelRender();
    int generation() const;
    QString signature() const;
    std::optional<zuvo::app::Report> currentReport() const;
    bool hasProcessing() const;
    // The waveforms of the sources (wave_map.h).
    QCoro::Task<> refreshSourceWaves();

    // -- Playing
    // Stops the audition and plays; a play that cannot start shows why.
    void play();
    // The audition of a track's variants (audition.h).
    Audition& audition();
    // The editor's language, for the texts the model composes.
    Lang lang() const;

    // -- Notices and progress of other work
    const std::optional<zuvo::app::Notice>& notice() const;
    void setNotice(std::optional<zuvo::app::Notice> notice);
    const std::optional<zuvo::app::Notice>& issue() const;
    void setIssue(std::optional<zuvo::app::Notice> issue);
    // Drops a failed render's error until the next render.
    void clearRenderError();

    // -- Project files and the session (project_document.cpp, session.cpp)
    // The document of the current state, tracks being rebuilt included.
    ProjectFile snapshot() const;
    // Takes over a project document; bytes that do not decode change
    // nothing. `label` names the source: "sesiune" or a file's path.
    void apply(const QByteArray& document, const QString& label);
    // Asks before it replaces unsaved work (save, replace, cancel); a file
    // that does not read as a project says so and changes nothing.
    void openProject();
    // False when the panel was cancelled or the file not written.
    bool saveProject();
    // The window holds work (tracks, a video, a Resolve link) other than the
    // project file's it was last saved to or opened from (or there is none).
    bool holdsUnsavedWork() const;
    // Asked before each write of the session: whether this process still
    // keeps the session in the support folder; a write it refuses is
    // dropped. None: always.
    void setSessionGuard(std::function<bool()> keeps) { sessionGuard_ = std::move(keeps); }
    // Writes the session now (into a support folder made anew).
    void writeSession() { saveSession(); }
    const std::optional<ResolveRef>& resolveRef() const { return resolveRef_; }
    void setResolveRef(std::optional<ResolveRef> ref);
    // Send to Resolve: its card and bookkeeping, never saved.
    parts::SendState& send();
    const parts::SendState& send() const;
    // The dialogs set, else ones that cancel every question.
    Dialogs& dialogs();
    // The file operations of the session and project writes and the export.
    void setFileOps(FileOps* ops);

    // -- Mix export (exporter.h) and audio import (import_queue.h; the
    // doors in project_import.h)
    Exporter& exporter();
    const Exporter& exporter() const;
    ImportQueue& imports();
    const ImportQueue& imports() const;

signals:
    void changed(zuvo::app::ModelField field);

private:
    class Sink;
    void requestRender(); // on the event loop, after this gesture's edits
    // Writes "session.zuvo" unless `persist` is off; a failure shows once
    // (notice errSave) until a write works. Ends a run of unsaved commits.
    void saveSession();
    void logMaster() const;
    void record(UndoItem item);
    void applyStep(const UndoItem& item, bool forward);
    void notify(Field field) { emit changed(field); }
    // Drops the notice of missing files or video once they are back (or
    // gone from the project), naming only those still missing, and the one
    // of why a play found no mix once tracks came or a render is asked for.
    void reviewNotice();
    void connectVideo();
    FileOps& fileOps() const;

    Settings& settings_;
    bool persist_ = true;
    std::function<bool()> sessionGuard_;
    // The parts and other private state (project_parts.h).
    struct Parts;
    std::unique_ptr<Parts> parts_;
    // the document
    std::vector<Track> tracks_;
    MasterSettings master_;
    std::optional<QString> selectedID_;
    bool preview_ = false;
    std::int64_t previewStart_ = 0;
    std::optional<ResolveRef> resolveRef_;
};

} // namespace zuvo::app
