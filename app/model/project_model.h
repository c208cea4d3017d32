#pragma once
// The one project of the application: its tracks and master settings, undo,
// the render generations and their results, playback of the processed and
// the original mix and their level match, and the timeline's shared view
// state. Main thread only; work that waits (renders) is a QCoro task on the
// event loop, and late results are dropped by comparing the generation.
//
// Observable fields report every assignment through changed(field), also of
// an equal value.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include "model/bridge/engine.h"
#include "model/files/dialogs.h"
#include "model/files/export_bundle.h"
#include "model/files/file_ops.h"
#include "model/files/session.h"
#include "model/records/master_settings.h"
#include "model/records/project_file.h"
#include "model/records/report.h"
#include "model/records/store.h"
#include "model/records/summary.h"
#include "model/records/track.h"
#include "model/video_sync.h"
#include "shell/base/lang.h"
#include "shell/base/text_keys.h"

namespace zuvo::app {

class Audition;
class Dialogs;
class ImportQueue;

// A running audio conversion: the current file and its progress 0…1.
struct ImportProgress {
    QString name;
    double progress = 0;
    bool operator==(const ImportProgress&) const = default;
};
class Player;
class PlayerEngine;
class Settings;
class WaveFile;

enum class Variant { Processed, Original };
enum class WaveMode { Source, Processed };

// A notice or an issue: a text key and a detail.
struct Notice {
    K key;
    QString extra;
    bool operator==(const Notice&) const = default;
};

struct UndoItem {
    struct TrackPair {
        Track before;
        Track after;
        bool operator==(const TrackPair&) const = default;
    };
    struct MasterPair {
        MasterSettings before;
        MasterSettings after;
        bool operator==(const MasterPair&) const = default;
    };
    std::vector<TrackPair> tracks;
    std::optional<MasterPair> master;
    QString label; // "pistă", "master" or the edit group's label
    bool operator==(const UndoItem&) const = default;
};

using WaveMap = std::map<QString, std::shared_ptr<WaveFile>>;

// One queued render runner; finished() once it has ended.
class RenderRunner final : public QObject {
    Q_OBJECT
public:
    bool done() const { return done_; }
    void finish() {
        done_ = true;
        emit finished();
    }
signals:
    void finished();

private:
    bool done_ = false;
};

class ProjectModel final : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t kRateHz = 48000;
    static constexpr std::int64_t kPreviewSamples = 960000;
    static constexpr std::size_t kUndoLimit = 300;
    static constexpr int kDefaultCacheMaxMB = 2048;
    static constexpr double kPeakFloorDb = -120;
    static constexpr double kListenLimitDb = 120; // listening level clamp, dB

    // The error that blocks processed results: the error token.
    struct Blocked {
        QString token;
        bool operator==(const Blocked&) const = default;
    };

    enum class Field {
        Tracks,
        Master,
        SelectedID,
        Preview,
        PreviewStart,
        UndoRev,
        Peaks,
        SrcWaves,
        ProcWaves,
        ProcWaveSig,
        Report,
        Rendering,
        Error,
        OrigReady,
        LevelsMatched,
        Progress,
        Stale,
        RenderSig,
        CancelNote,
        Playing,
        Playhead,
        MonitorDb,
        MixPeakDb,
        ListenDb,
        Variant,
        TextEditing,
        TimelineScrollX,
        WaveMode,
        WaveVZoom,
        PixelsPerSecond,
        Fit,
        Exporting,
        ExportProgress,
        Notice,
        Issue,
        Importing,
        Probing,
        Extracting,
        ResolveRef,
        Video,
    };
    Q_ENUM(Field)

    // `settings` and `playback` must outlive the model; without a playback
    // engine the model makes one on a clock-paced null output.
    explicit ProjectModel(bool persist, Settings& settings, PlayerEngine* playback = nullptr,
                          QObject* parent = nullptr);
    ~ProjectModel() override;

    // The application's model, saving its session; the shell builds it and
    // hands it its settings and dialogs (shell/shared_model.h).
    static ProjectModel& shared();
    static void setShared(ProjectModel* model);

    // -- Project document
    const std::vector<Track>& tracks() const { return tracks_; }
    const MasterSettings& master() const { return master_; }
    const std::optional<QString>& selectedID() const { return selectedID_; }
    void setSelectedID(std::optional<QString> id);
    bool preview() const { return preview_; }
    std::int64_t previewStart() const { return previewStart_; }
    bool persist() const { return persist_; }

    // Takes a whole track list, as an opened document or an import gives
    // it: records no undo step, saves nothing and asks for no render.
    void replaceTracks(std::vector<Track> tracks) { setTracks(std::move(tracks)); }

    // -- Edits and undo
    void update(const Track& track);
    void setMaster(const MasterSettings& master);
    void beginEdit();
    void endEdit(const QString& label);
    void undo();
    void redo();
    void clearUndo();
    void removeTrack(const QString& id);
    void clearProject();
    // Asks the editor in `lang` before clearProject(); without dialogs the
    // question counts as declined.
    void confirmAndClear(Lang lang);
    // The panels and alerts the model shows; must outlive the model.
    void setDialogs(Dialogs* dialogs) { dialogs_ = dialogs; }
    bool canUndo() const { return editDepth_ == 0 && !undoStack_.empty(); }
    bool canRedo() const { return editDepth_ == 0 && !redoStack_.empty(); }
    const std::vector<UndoItem>& undoStack() const { return undoStack_; }
    const std::vector<UndoItem>& redoStack() const { return redoStack_; }
    int undoRev() const { return undoRev_; }

    // -- Preview window
    void setPreview(bool on);
    void previewFromCursor();
    std::int64_t anchoredStart() const;

    // -- Renders
    // Starts a render of the current state and resumes when its runner ended.
    QCoro::Task<> render();
    // Starts a render without waiting: what every edit does.
    void requestRender();
    // Resumes when the last queued runner has ended.
    QCoro::Task<> settled();
    void cancelRender();
    void resetResults();
    int generation() const { return gen_; }
    bool rendering() const { return rendering_; }
    bool stale() const { return stale_; }
    bool cancelNote() const { return cancelNote_; }
    std::optional<double> progress() const { return progress_; }
    const std::optional<QString>& error() const { return error_; }
    const std::optional<zuvo::app::Report>& report() const { return report_; }
    const std::optional<zuvo::app::Peaks>& peaks() const { return peaks_; }
    const QString& renderSig() const { return renderSig_; }
    const std::optional<QString>& mixPath() const { return mixPath_; }
    // The clean-up cache limit: the user default "cacheMaxMB", else 2048.
    int cacheMaxMB() const;
    std::int64_t fullStart() const { return fullStart_; }
    std::int64_t fullLen() const { return fullLen_; }

    // -- Render state queries
    QString signature() const;
    std::optional<zuvo::app::Report> currentReport() const;
    bool hasProcessing() const;
    std::optional<QString> missingFilesToken() const;
    std::optional<Blocked> blocked() const;
    // A failed render that blocks the processed mix: blocked() less the
    // failures of playback, saving and export.
    std::optional<Blocked> renderBlocked() const;
    bool processedUpdating() const;
    QString origKey(const std::optional<RenderInterval>& interval) const;

    // -- Waveforms
    static QString waveKey(const Track& track);
    QCoro::Task<> refreshSourceWaves();
    static WaveMap loadWaves(const QString& folder);
    const WaveMap& srcWaves() const { return srcWaves_; }
    const WaveMap& procWaves() const { return procWaves_; }
    const QString& procWaveSig() const { return procWaveSig_; }

    // -- Transport
    void play();
    void stop();
    // Moves the playhead, clamped into the rendered interval.
    void seek(std::int64_t samples, bool log);
    void skip(double seconds);
    void setVariant(Variant variant);
    bool playing() const { return playing_; }
    bool playPending() const { return playPending_; }
    // Set while the timeline is dragged: the tick leaves the playhead alone.
    bool scrubbing() const { return scrubbing_; }
    void setScrubbing(bool on) { scrubbing_ = on; }
    std::int64_t playhead() const { return playhead_; }
    // playhead plus the report's interval start.
    std::int64_t projectPosition() const;
    Variant variant() const { return variant_; }
    Player* player() const { return player_.get(); }
    Player* origPlayer() const { return origPlayer_.get(); }
    PlayerEngine& playback() { return *playback_; }
    // The video monitor the transport keeps in step; a stand-in without
    // video until one is set. `video` must outlive the model.
    VideoSync& video() { return *video_; }
    void setVideo(VideoSync* video) { video_ = video ? video : &noVideo_; }

    // -- Audition of a track's variants (model/audition.h)
    Audition& audition() { return *audition_; }

    // -- Listening level and A/B matching
    double listenDb() const { return listenDb_; }
    void setListenDb(double db);
    void applyGains();
    double gainProc() const { return gainProc_; }
    double gainOrig() const { return gainOrig_; }
    double monitorDb() const { return monitorDb_; }
    bool levelsMatched() const { return levelsMatched_; }
    double mixPeakDb() const { return mixPeakDb_; }
    bool origReady() const { return origReady_; }
    const std::optional<zuvo::app::Report::Levels>& origLevels() const { return origLevels_; }

    // -- Timeline view state
    bool textEditing() const { return textEditing_; }
    void setTextEditing(bool on);
    double timelineScrollX() const { return timelineScrollX_; }
    void setTimelineScrollX(double x);
    zuvo::app::WaveMode waveMode() const { return waveMode_; }
    void setWaveMode(zuvo::app::WaveMode mode);
    double waveVZoom() const { return waveVZoom_; }
    void setWaveVZoom(double zoom);
    double pixelsPerSecond() const { return pixelsPerSecond_; }
    void setPixelsPerSecond(double pps);
    bool fit() const { return fit_; }
    void setFit(bool on);

    // -- Notices and progress of other work
    const std::optional<zuvo::app::Notice>& notice() const { return notice_; }
    void setNotice(std::optional<zuvo::app::Notice> notice);
    const std::optional<zuvo::app::Notice>& issue() const { return issue_; }
    void setIssue(std::optional<zuvo::app::Notice> issue);
    bool exporting() const { return exporting_; }
    std::optional<double> exportProgress() const { return exportProgress_; }

    // -- Project files and the session (project_document.cpp, session.cpp)
    // The document of the current state, tracks being rebuilt included.
    ProjectFile snapshot() const;
    // Writes "session.zuvo" in the support folder unless `persist` is off. A
    // failure is logged and shown once (notice errSave) until a write works.
    void saveSession();
    // Takes over a project document; bytes that do not decode change nothing
    // and are logged. `label` names the source: "sesiune" or a file's path.
    void apply(const QByteArray& document, const QString& label);
    void openProject();
    void saveProject();
    // What the save and open panels offer for project files.
    static FileType projectType();
    // "<bytes>-<modification time in whole seconds>", none when unreadable.
    static std::optional<QString> sourceStamp(const QString& path);
    struct RegenSplit {
        std::vector<Track> regen;   // working copy can be made again from its source
        std::vector<Track> missing; // lost: no source, or it is gone or changed
    };
    static RegenSplit splitRegenerable(const std::vector<Track>& tracks);
    const std::optional<ResolveRef>& resolveRef() const { return resolveRef_; }
    void setResolveRef(std::optional<ResolveRef> ref);
    // The reference video; kept here until the video monitor holds it.
    const std::optional<VideoRef>& videoRef() const { return videoRef_; }
    void restoreVideo(std::optional<VideoRef> ref);
    const std::vector<Track>& regenQueue() const;
    const std::vector<Track>& regenCurrent() const;
    const QStringList& restoreOrder() const;
    // Starts rebuilding the queued working copies (the audio import's task).
    void startAiffQueue();
    // The dialogs set, or without them ones that answer every question with
    // a cancel.
    Dialogs& dialogs();
    // The file operations of the session and project writes and the export.
    void setFileOps(FileOps* ops) { fileOps_ = ops; }
    FileOps& fileOps() const { return fileOps_ ? *fileOps_ : FileOps::system(); }

    // -- Processing summary (summary.h)
    std::vector<Track> audibleTracks() const { return app::audibleTracks(tracks_); }
    int roleCount(const QString& role) const { return app::roleCount(tracks_, role); }
    std::vector<RoleGroup> roleGroups() const { return app::roleGroups(tracks_); }
    std::vector<ProcLine> processingLines(const std::optional<zuvo::app::Report::Master>& m, Lang lang) const {
        return app::processingLines(tracks_, master_, m, lang);
    }
    std::optional<QString> overZeroWarning(Lang lang) const {
        return app::overZeroWarning(currentReport(), master_, lang);
    }

    // -- Mix export (project_export.cpp)
    // The interactive export: render the whole project when needed, ask,
    // write the bundle; outcomes go to the notice, the error and the log.
    QCoro::Task<> exportMix();
    // Writes the bundle from the mix file, the "report.json" beside it and,
    // with stems, a stems render of the whole project.
    QCoro::Task<ExportStatus> writeBundle(ExportBundle& bundle, QString mix, bool withStems);
    // The current mix (and its report, when there is one) to `to`, without
    // dialogs or stems.
    ExportStatus writeExport(const QString& to);
    // The stems render of a running export, for its cancel button.
    const std::shared_ptr<EngineJob>& exportJob() const { return exportJob_; }
    // -- Audio import (import_queue.h, project_import.cpp)
    ImportQueue& imports() { return *imports_; }
    const ImportQueue& imports() const { return *imports_; }
    // Audio files into tracks; refusals go to `issue`. Returns at once.
    void add(const QList<QUrl>& urls);
    // The open panel for audio files, its choice handed to add().
    void importPanel();
    // Videos (by extension or type) and everything else: the first video
    // becomes the reference video, the rest goes to add() in one call.
    void importMixed(const QList<QUrl>& urls);
    static bool isVideo(const QString& path);
    // The status bar's cancel of the conversions: empties their queues and
    // raises the flag the running conversion tests. Nothing while none runs.
    void cancelImport();
    bool importCancelled() const;
    using ImportProgress = zuvo::app::ImportProgress;
    const std::optional<ImportProgress>& importing() const;
    void setImporting(std::optional<ImportProgress> importing);
    // The file the engine probes during an import.
    const std::optional<QString>& probing() const;
    void setProbing(std::optional<QString> name);
    // One probed file as tracks; also used by the extraction of a video's sound.
    void appendTracks(const QString& wav, const std::optional<QString>& source, const WavProbe& info,
                      const QString& name, const QString& defaultRole);

    // -- Roles and stereo pairs (project_roles.cpp)
    // One track's role, chosen by the editor; remembered for its structure
    // or its Resolve track name. Records an undo step.
    void setRole(const QString& id, const QString& role);
    // A group's role in one undo step, remembered by Resolve track name.
    void setRole(const QStringList& ids, const QString& role);
    // Roles proposed from the labels of unassigned channel tracks; the count.
    int proposeRolesFromNames();
    void splitPair(const QString& id);
    std::optional<QString> canRelink(const QString& id) const;
    void relinkPair(const QString& id);

signals:
    void changed(zuvo::app::ProjectModel::Field field);

private:
    friend class ImportQueue;
    // render orchestration
    QCoro::Task<> runner(std::shared_ptr<RenderRunner> previous, std::shared_ptr<RenderRunner> self, int g);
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
    void sweepGenerations(int g);
    void logRender(int g, bool prepared);
    std::optional<RenderInterval> renderInterval() const;
    // edits
    void record(UndoItem item);
    void applyStep(const UndoItem& item, bool forward);
    void afterStructureChange();
    void setTracks(std::vector<Track> tracks);
    void setMasterField(const MasterSettings& master);
    void setPlayhead(std::int64_t samples);
    void setPlaying(bool on);
    void setError(std::optional<QString> token);
    void setStale(bool on);
    void setRendering(bool on);
    void setProgress(std::optional<double> p);
    void setOrigReady(bool on);
    void setVariantField(Variant v);
    void releasePlayer(std::unique_ptr<Player>& p);
    void startTimer();
    void stopTimer();
    Player* activePlayer() const;
    void notify(Field field) { emit changed(field); }

    Settings& settings_;
    std::unique_ptr<PlayerEngine> ownPlayback_;
    PlayerEngine* playback_ = nullptr;
    bool persist_ = true;

    std::vector<Track> tracks_;
    MasterSettings master_;
    std::optional<QString> selectedID_;
    bool preview_ = false;
    std::int64_t previewStart_ = 0;

    std::vector<UndoItem> undoStack_;
    std::vector<UndoItem> redoStack_;
    int undoRev_ = 0;
    int editDepth_ = 0;
    std::vector<Track> editBaseTracks_;
    MasterSettings editBaseMaster_;

    std::optional<zuvo::app::Peaks> peaks_;
    WaveMap srcWaves_;
    WaveMap procWaves_;
    QString procWaveSig_;
    std::optional<zuvo::app::Report> report_;
    bool rendering_ = false;
    std::optional<QString> error_;
    QString origKeyRendered_;
    bool origReady_ = false;
    bool levelsMatched_ = false;
    std::optional<zuvo::app::Report::Levels> origLevels_;
    double gainProc_ = 0;
    double gainOrig_ = 0;
    std::optional<QString> mixPath_;
    std::int64_t fullStart_ = 0;
    std::int64_t fullLen_ = 0;
    std::optional<double> progress_;
    bool stale_ = false;
    QString renderSig_;
    bool cancelNote_ = false;
    int gen_ = 0;
    std::shared_ptr<EngineJob> job_;
    std::shared_ptr<RenderRunner> runner_;

    bool playing_ = false;
    std::int64_t playhead_ = 0;
    double monitorDb_ = 0;
    double mixPeakDb_ = kPeakFloorDb;
    double listenDb_ = 0;
    Variant variant_ = Variant::Processed;
    std::unique_ptr<Player> player_;
    std::unique_ptr<Player> origPlayer_;
    QTimer* timer_ = nullptr;
    bool scrubbing_ = false;
    bool playPending_ = false;
    NoVideo noVideo_;
    VideoSync* video_ = &noVideo_;
    std::unique_ptr<Audition> audition_;

    bool textEditing_ = false;
    double timelineScrollX_ = 0;
    zuvo::app::WaveMode waveMode_ = zuvo::app::WaveMode::Source;
    double waveVZoom_ = 1;
    double pixelsPerSecond_ = 120;
    bool fit_ = true;

    bool exporting_ = false;
    std::optional<double> exportProgress_;
    std::optional<zuvo::app::Notice> notice_;
    std::optional<zuvo::app::Notice> issue_;
    ImportQueue* imports_ = nullptr; // a child of the model
    // project documents and session
    std::optional<ResolveRef> resolveRef_;
    std::optional<VideoRef> videoRef_;
    Dialogs* dialogs_ = nullptr;
    FileOps* fileOps_ = nullptr;
    SessionFile session_;
    // export
    std::shared_ptr<EngineJob> exportJob_;
    QCoro::Task<> exportCurrentMix();
    // Why the current mix cannot be exported, in `lang`; none when it can.
    std::optional<QString> exportBlocker(Lang lang) const;
    void setExporting(bool on);
    void setExportProgress(std::optional<double> fraction);
};

} // namespace zuvo::app
