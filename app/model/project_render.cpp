// Render generations: one engine render at a time, only the newest applied.
#include "model/project_model.h"

#include <cmath>

#include <QDir>

#include "media/playback/player.h"
#include "model/log_values.h"
#include "shell/base/log.h"
#include "shell/base/settings.h"

namespace zuvo::app {

// An absent setting, a negative one or one above INT32_MAX falls back to the default, while 0 is
// accepted. The range test comes before the cast, which would otherwise change a value such as
// 3000000000.
int ProjectModel::cacheMaxMB() const {
    const auto mb = settings_.integer(QStringLiteral("cacheMaxMB"));
    return mb && *mb >= 0 && *mb <= INT32_MAX ? static_cast<int>(*mb) : kDefaultCacheMaxMB;
}

// An empty result stands for the whole length; a preview is a stretch of fixed length from
// previewStart_.
std::optional<RenderInterval> ProjectModel::renderInterval() const {
    if (!preview_) return std::nullopt;
    return RenderInterval{previewStart_, kPreviewSamples};
}

// Takes a new generation number before it cancels the running job, so that whatever the old job
// still delivers fails the isCurrent() test. The new generation then goes through the queue to
// run().
QCoro::Task<> ProjectModel::render() {
    const int g = queue_.next();
    setStale(true);
    cancelNote_ = false;
    notify(Field::CancelNote);
    queue_.cancelJob();
    co_await queue_.run(g, [this](int g) -> QCoro::Task<> {
        // A model that went away while this waited is left alone.
        QPointer<ProjectModel> alive(this);
        co_await refreshSourceWaves();
        // A newer render may have been asked for during the wait above, and then this generation
        // never reaches the engine.
        if (alive && queue_.isCurrent(g)) co_await run(g);
    });
}

QCoro::Task<> ProjectModel::run(int g) {
    // With no tracks there is nothing to send to the engine: the old report and peaks are dropped
    // and the result counts as up to date.
    if (tracks_.empty()) {
        peaks_.reset();
        notify(Field::Peaks);
        report_.reset();
        notify(Field::Report);
        setStale(false);
        transport_.setOrigReady(false);
        transport_.releaseOrigPlayer();
        transport_.setVariant(Variant::Processed);
        co_return;
    }
    setRendering(true);
    setError(std::nullopt);
    setProgress(0.0);
    // Taken before the engine is awaited, so it describes the tracks that were sent. An edit made
    // meanwhile gives another signature, and currentReport() then withholds the report.
    const QString sig = signature();
    // Generation 7 puts its processed mix in out/7/p, the waveforms in out/7/p/wave and the
    // original mix in out/7/o.
    const QString genDir = QDir(Engine::workDir()).filePath(QStringLiteral("out/%1").arg(g));
    const QString procDir = QDir(genDir).filePath(QStringLiteral("p"));
    RenderOptions options;
    options.outDir = procDir;
    options.cacheMaxMB = cacheMaxMB();
    options.interval = renderInterval();
    options.waveDir = QDir(procDir).filePath(QStringLiteral("wave"));
    QPointer<ProjectModel> weak(this);
    // Progress is queued to the model's thread and the generation is tested there, on arrival,
    // since a newer render may have begun in between and its progress must not be overwritten.
    options.onProgress = [weak, g](double fraction) {
        QMetaObject::invokeMethod(
            weak.data(),
            [weak, g, fraction] {
                if (weak && weak->queue_.isCurrent(g)) weak->setProgress(fraction);
            },
            Qt::QueuedConnection);
    };
    // The options go in as a copy, because the cache limit and the interval are used again below
    // for the original.
    auto result = co_await renderGeneration(g, genDir, options);
    // An empty result can mean that the model is gone, so no member may be touched on this path.
    // Failures have already been reported by renderGeneration().
    if (!result) co_return;
    if (!applyProcessed(g, procDir, std::move(*result), sig)) co_return;
    transport_.video().sync(projectPosition(), transport_.playing(), true);
    // The original is rendered only when some processing is on and no earlier original still fits.
    // It comes second, so the processed mix can be played without waiting for it.
    if (hasProcessing() && !transport_.origReady()) {
        if (!co_await renderOriginal(g, genDir, options.cacheMaxMB, options.interval)) co_return;
    }
    RenderQueue::sweep(QDir(Engine::workDir()).filePath(QStringLiteral("out")), g);
    endGeneration(g);
}

// The engine run shared by both mixes. It gives an output only if the model still exists, the
// engine succeeded and g is still the newest generation; the other cases are settled here, so a
// caller just returns on nullopt.
QCoro::Task<std::optional<RenderOutput>> ProjectModel::renderGeneration(int g, QString genDir, RenderOptions options) {
    auto job = queue_.newJob();
    QPointer<ProjectModel> alive(this);
    auto result = co_await Engine::run(job, tracks_, master_, std::move(options));
    // This test must stay ahead of every use of a member, as the model may have been destroyed
    // during the wait.
    if (!alive) co_return std::nullopt;
    if (!result.ok()) {
        handleFailure(g, result.error());
        co_return std::nullopt;
    }
    // An overtaken generation deletes its folder and changes nothing else: the rendering flag and
    // the progress now belong to the newer one.
    if (!queue_.isCurrent(g)) {
        QDir(genDir).removeRecursively();
        co_return std::nullopt;
    }
    co_return std::move(result).value();
}

// Stores the results first and then swaps the player, so the results stay even when the mix cannot
// be opened. In that case it returns false with the generation already ended, and run() must not
// go on to the original.
bool ProjectModel::applyProcessed(int g, const QString& procDir, RenderOutput out, const QString& sig) {
    report_ = std::move(out.report);
    notify(Field::Report);
    peaks_ = std::move(out.peaks);
    notify(Field::Peaks);
    setStale(false);
    mixPath_ = out.mix;
    renderSig_ = sig;
    notify(Field::RenderSig);
    procWaves_ = loadWaves(QDir(procDir).filePath(QStringLiteral("wave")));
    notify(Field::ProcWaves);
    procWaveSig_ = sig;
    notify(Field::ProcWaveSig);
    // A preview covers only a part, so the range known from the last full render is kept.
    if (!preview_) {
        fullStart_ = report_->interval_start;
        fullLen_ = report_->interval_samples;
    }
    const bool wasPlaying = transport_.playing();
    const std::int64_t oldPlayhead = transport_.playhead();
    // Read before any player is replaced. When the original is being listened to, the new
    // processed mix must not move the playhead or start playing over it.
    const bool wasOriginal = transport_.variant() == Variant::Original && transport_.origPlayer();

    if (Player* old = transport_.player()) old->stop();
    QString why;
    auto fresh = Player::open(transport_.playback(), out.mix, &why);
    if (!fresh) {
        // Never leave the old mix playing under the new results.
        transport_.releasePlayer();
        // The original has its own player and can go on, so the transport is halted only when the
        // processed mix was the one in use.
        if (!wasOriginal) {
            transport_.setPlaying(false);
            transport_.stopTimer();
        }
        handleFailure(g, EngineError::file(QStringLiteral("mix: ") + why));
        return false;
    }
    transport_.setPlayer(std::move(fresh));
    if (!hasProcessing()) {
        transport_.releaseOrigPlayer();
        transport_.setOrigLevels(std::nullopt);
        transport_.setVariant(Variant::Processed);
    }
    // A kept original is usable only if it was rendered for the same key and interval as now. The
    // flag set here decides whether run() renders it again.
    transport_.setOrigReady(transport_.origPlayer() && origKeyRendered_ == origKey(renderInterval()));
    const float peak = peaks_->mixPeak();
    // The logarithm of zero is minus infinity, so a silent mix gets the floor instead; a peak of
    // 0.5 gives about -6.02 dB.
    transport_.setMixPeakDb(peak > 0 ? 20 * std::log10(static_cast<double>(peak)) : kPeakFloorDb);
    applyGains();
    const bool prepared = transport_.player()->prepareToPlay();
    logRender(g, prepared);
    if (!wasOriginal) {
        // The new mix may be shorter than the old one: a playhead at 500000 in a mix of 480000
        // samples moves to 479999, and an empty mix puts it at 0.
        transport_.setPlayhead(std::min(oldPlayhead, std::max<std::int64_t>(report_->interval_samples - 1, 0)));
        if (wasPlaying || transport_.playPending()) {
            // The pending play is used up here, before play() runs, so that it does not start
            // playback again after a later render.
            transport_.setPlayPending(false);
            play();
        }
    }
    return true;
}

// Takes the interval and cache limit that the processed render used, so both mixes cover the same
// stretch. On false the generation has already been dealt with.
QCoro::Task<bool> ProjectModel::renderOriginal(int g, const QString& genDir, int cacheMB,
                                               std::optional<RenderInterval> interval) {
    RenderOptions options;
    options.outDir = QDir(genDir).filePath(QStringLiteral("o"));
    options.cacheMaxMB = cacheMB;
    options.interval = interval;
    options.original = true;
    auto result = co_await renderGeneration(g, genDir, std::move(options));
    if (!result) co_return false;
    QString why;
    auto fresh = Player::open(transport_.playback(), result->mix, &why);
    if (!fresh) {
        handleFailure(g, EngineError::file(QStringLiteral("original mix: ") + why));
        co_return false;
    }
    fresh->prepareToPlay();
    if (Player* old = transport_.origPlayer()) {
        // Asked before stop(), since the answer decides below whether the new player has to start.
        const bool wasPlaying = old->isPlaying();
        old->stop();
        transport_.setOrigPlayer(std::move(fresh));
        if (wasPlaying && transport_.variant() == Variant::Original) transport_.origPlayer()->play();
    } else {
        transport_.setOrigPlayer(std::move(fresh));
    }
    transport_.setOrigLevels(result->report.mix_levels);
    transport_.setOrigReady(true);
    // Kept along with the player, so the next applyProcessed() can tell whether this original
    // still fits.
    origKeyRendered_ = origKey(interval);
    applyGains();
    const auto procLufs = report_ && report_->mix_levels ? report_->mix_levels->integrated_lufs : std::nullopt;
    Log::write(QStringLiteral("compare"),
               QStringLiteral("Original gata: %1 LUFS vs Procesat %2 LUFS; egalat=%3; câștig redare "
                              "procesat %4 dB, original %5 dB")
                   .arg(f2(transport_.origLevels() ? transport_.origLevels()->integrated_lufs : std::nullopt),
                        f2(procLufs), yesNo(transport_.levelsMatched()), f2(transport_.gainProc()),
                        f2(transport_.gainOrig())));
    co_return true;
}

// Failed and File errors are logged for any generation but shown only for the newest; a cancelled
// one is logged and sets no error. Each kind ends in endGeneration(), which ignores an overtaken
// g.
void ProjectModel::handleFailure(int g, const EngineError& error) {
    const bool current = queue_.isCurrent(g);
    switch (error.kind()) {
    case EngineError::Kind::Missing:
        setError(QStringLiteral("missing"));
        break;
    case EngineError::Kind::Cancelled:
        Log::write(QStringLiteral("render"), QStringLiteral("gen %1 anulată").arg(g));
        break;
    case EngineError::Kind::Failed:
        Log::write(QStringLiteral("render"), QStringLiteral("eroare gen %1: %2").arg(g).arg(error.text()));
        // When missingFilesToken() has something to report, it takes the place of the engine's own
        // detail.
        if (current) setError(missingFilesToken().value_or(error.detail()));
        break;
    case EngineError::Kind::File:
        Log::write(QStringLiteral("render"), QStringLiteral("eroare gen %1: %2").arg(g).arg(error.text()));
        if (current) setError(text(ErrorToken::Unknown));
        break;
    }
    endGeneration(g);
}

// Does nothing for an overtaken generation, which would otherwise, finishing late, clear the flag,
// the progress and the job of the newer render.
void ProjectModel::endGeneration(int g) {
    if (!queue_.isCurrent(g)) return;
    setRendering(false);
    setProgress(std::nullopt);
    queue_.resetJob();
}

void ProjectModel::cancelRender() {
    if (!rendering_) return;
    // A new number is taken though no render follows: the cancelled one stops being current and
    // its late result is discarded. As endGeneration() then ignores it too, the flag and progress
    // are cleared here.
    queue_.next();
    queue_.cancelJob();
    cancelNote_ = true;
    notify(Field::CancelNote);
    setStale(true);
    setRendering(false);
    setProgress(std::nullopt);
    Log::write(QStringLiteral("render"), QStringLiteral("anulat de utilizator"));
}

// origKeyRendered_ can keep its old value, because applyProcessed() also asks for an original
// player, and that is released here.
void ProjectModel::resetResults() {
    transport_.releasePlayer();
    transport_.releaseOrigPlayer();
    transport_.setOrigLevels(std::nullopt);
    transport_.setOrigReady(false);
    peaks_.reset();
    notify(Field::Peaks);
    report_.reset();
    notify(Field::Report);
    renderSig_.clear();
    notify(Field::RenderSig);
    mixPath_.reset();
    setStale(false);
    setRendering(false);
    setProgress(std::nullopt);
    setError(std::nullopt);
    transport_.setVariant(Variant::Processed);
    transport_.setPlaying(false);
    transport_.stopTimer();
}

// Needs report_ to be set, as it is dereferenced without a test; applyProcessed() fills it before
// the call.
void ProjectModel::logRender(int g, bool prepared) {
    const Report& r = *report_;
    Log::write(QStringLiteral("render"),
               QStringLiteral("mix %1 eșantioane; vârf %2 dBFS; monitor %3 dB; prepareToPlay=%4; "
                              "previzualizare=%5; gen %6")
                   .arg(r.interval_samples)
                   .arg(f2(transport_.mixPeakDb()), f2(transport_.monitorDb()), yesNo(prepared), yesNo(preview_))
                   .arg(g));
    for (const Report::T& t : r.tracks) {
        auto it = std::find_if(tracks_.begin(), tracks_.end(), [&](const Track& x) { return x.id == t.id; });
        // The report's tracks are matched to the model's by id; where none matches, the model's
        // side is logged as "?" or "-".
        const Track* track = it == tracks_.end() ? nullptr : &*it;
        // A track without a chain in the report counts as bypassed, with no cache hit and zero
        // latency.
        const bool bypass = !t.chain || t.chain->bypassed;
        const bool hit = t.chain && t.chain->cache_hit;
        const std::int64_t latency = t.chain ? t.chain->total_latency_samples : 0;
        Log::write(QStringLiteral("chain"),
                   QStringLiteral("pistă %1 rol=%2 module=%3 lanț=%4 curățare=%5 bypass=%6 cache_hit=%7 "
                                  "latență=%8")
                       .arg(t.id, track ? text(track->role) : QStringLiteral("?"),
                            track ? track->effectiveProc().activeModules().join('+') : QStringLiteral("-"),
                            yesNo(track && track->chain), track ? text(track->clean) : QStringLiteral("?"),
                            yesNo(bypass), yesNo(hit))
                       .arg(latency));
    }
    if (r.master) {
        const Report::Master& m = *r.master;
        // The ratio is logged as a percentage, 0.25 as 25, and an absent one as undefined rather
        // than zero.
        const QString speech = m.ducking_speech_ratio ? f2(*m.ducking_speech_ratio * 100) : QStringLiteral("nedefinit");
        Log::write(QStringLiteral("master"),
                   QStringLiteral("înainte %1 LUFS / %2 dBTP → după %3 LUFS / %4 dBTP; câștig %5 dB; "
                                  "reducere limiter %6 dB; latență %7; țintă atinsă=%8; vorbire %9%")
                           .arg(f2(m.before.integrated_lufs), f2(m.before.true_peak_dbtp), f2(m.after.integrated_lufs),
                                f2(m.after.true_peak_dbtp), f2(m.applied_gain_db), f2(m.limiter_max_reduction_db))
                           .arg(m.latency_samples)
                           .arg(yesNo(m.target_reached), speech) +
                       QStringLiteral("; avertismente %1").arg(m.warnings.size()));
    }
}

} // namespace zuvo::app
