#pragma once
// The renders of the project: one engine render at a time in generations,
// only the newest applied. Each render brings the source waveforms up to
// date, renders the processed mix, hands it to the transport and the render
// results, and renders the original mix beside it when processing changed
// it; one progress bar follows both. The document it renders belongs to the
// project model, which hands it in with what a render asks of the model.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include "model/bridge/engine.h"
#include "model/bridge/render_queue.h"
#include "model/records/master_settings.h"
#include "model/records/report.h"
#include "model/records/track.h"

namespace zuvo::app {

class RenderFolders;
class Settings;

namespace parts {
class RenderResults;
class Transport;
} // namespace parts

// The part of the project document a render reads; the model owns it.
struct RenderDocument {
    const std::vector<Track>& tracks;
    const MasterSettings& master;
    const bool& preview;
    const std::int64_t& previewStart;
};

// The key of the original mix of `tracks` over `interval`: what it sounds
// from (files, channels, roles, positions, gains, pans, trims, fades, mutes).
QString origKey(const std::vector<Track>& tracks, const std::optional<RenderInterval>& interval);

class Renderer final : public QObject {
public:
    // The length of the preview window, in samples.
    static constexpr std::int64_t kPreviewSamples = 960000;

    // What a render asks of the model.
    struct Hooks {
        // Brings the source waveforms up to date; before every render.
        std::function<QCoro::Task<>()> refreshWaves;
        // Plays again when a new mix replaced one that was playing.
        std::function<void()> play;
        // Whether tracks are on their way (an import under way): a play held
        // for them outlives the render of a project still empty.
        std::function<bool()> tracksComing;
    };

    // Everything handed in must outlive the renderer. The generations are
    // rendered into the folders' "out/<id>".
    Renderer(RenderDocument document, Settings& settings, RenderFolders& folders, parts::RenderResults& results,
             parts::Transport& transport, Hooks hooks);

    // Starts a render of the current state and resumes when its runner ended.
    QCoro::Task<> render();
    // A render was asked for, to start on the event loop: under way from now.
    void asked() { underWay_ = true; }
    // A render asked for has not ended: a mix of the current state may still
    // come. False once it brought its mix, failed or was cancelled.
    bool underWay() const { return underWay_; }
    // Resumes when the last queued runner has ended.
    QCoro::Task<> settled() { return queue_.settled(); }
    // Cancels the running render, if any.
    void cancel();
    int generation() const { return queue_.generation(); }
    // The preview window when preview is on.
    std::optional<RenderInterval> interval() const;

    // What a render of the current state would be keyed by.
    QString signature() const;
    // The report of the current mix; none while it is not that of the
    // current state.
    std::optional<Report> currentReport() const;
    bool hasProcessing() const;

    // Drops the mixes and what the renders brought, as for an empty project.
    void clearResults();

private:
    // Whether the original mix held is that of the current tracks.
    bool originalCurrent() const;
    QCoro::Task<> run(int g);
    // One engine render of the current state as the current job; nothing
    // when the renderer went away, the render failed or a newer generation
    // took over (its folder removed).
    QCoro::Task<std::optional<RenderOutput>> renderGeneration(int g, QString genDir, RenderOptions options);
    bool applyProcessed(int g, const QString& procDir, RenderOutput out, const QString& sig);
    QCoro::Task<bool> renderOriginal(int g, const QString& genDir, int cacheMB, std::optional<RenderInterval> interval,
                                     std::function<void(double)> onProgress);
    // An engine job's progress handler, callable from any thread: on this
    // thread, while generation g is current, the bar that `bar` makes of the
    // job's fraction, where it makes one.
    std::function<void(double)> progressHandler(int g, std::function<std::optional<double>(double)> bar);
    // From any thread: `act` on this thread, while generation g is current.
    static void whileCurrent(const QPointer<Renderer>& weak, int g, std::function<void()> act);
    void handleFailure(int g, const EngineError& error);
    void endGeneration(int g);
    void logRender(int g, bool prepared);

    RenderDocument doc_;
    Settings& settings_;
    RenderFolders& folders_;
    parts::RenderResults& results_;
    parts::Transport& transport_;
    Hooks hooks_;
    RenderQueue queue_;
    bool underWay_ = false;
};

} // namespace zuvo::app
