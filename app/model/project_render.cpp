// Render generations: one engine render at a time, only the newest applied.
#include "model/project_model.h"

#include <cmath>

#include <QDir>

#include <qcoro/qcorosignal.h>

#include "media/playback/player.h"
#include "model/log_values.h"
#include "shell/base/log.h"
#include "shell/base/settings.h"

namespace zuvo::app {

int ProjectModel::cacheMaxMB() const {
    const auto mb = settings_.integer(QStringLiteral("cacheMaxMB"));
    return mb && *mb >= 0 && *mb <= INT32_MAX ? static_cast<int>(*mb) : kDefaultCacheMaxMB;
}

std::optional<RenderInterval> ProjectModel::renderInterval() const {
    if (!preview_) return std::nullopt;
    return RenderInterval{previewStart_, kPreviewSamples};
}

QCoro::Task<> ProjectModel::render() {
    const int g = ++gen_;
    setStale(true);
    cancelNote_ = false;
    notify(Field::CancelNote);
    if (job_) job_->cancel();
    auto previous = std::move(runner_);
    auto self = std::make_shared<RenderRunner>();
    runner_ = self;
    runner(previous, self, g);
    if (!self->done()) co_await qCoro(self.get(), &RenderRunner::finished);
}

QCoro::Task<> ProjectModel::settled() {
    while (runner_ && !runner_->done()) {
        auto last = runner_;
        co_await qCoro(last.get(), &RenderRunner::finished);
    }
}

QCoro::Task<> ProjectModel::runner(std::shared_ptr<RenderRunner> previous, std::shared_ptr<RenderRunner> self, int g) {
    // A model that went away while this waited is left alone.
    QPointer<ProjectModel> alive(this);
    if (previous && !previous->done()) co_await qCoro(previous.get(), &RenderRunner::finished);
    if (alive && gen_ == g) {
        co_await refreshSourceWaves();
        if (alive && gen_ == g) co_await run(g);
    }
    self->finish();
}

QCoro::Task<> ProjectModel::run(int g) {
    if (tracks_.empty()) {
        peaks_.reset();
        notify(Field::Peaks);
        report_.reset();
        notify(Field::Report);
        setStale(false);
        setOrigReady(false);
        releasePlayer(origPlayer_);
        setVariantField(Variant::Processed);
        co_return;
    }
    setRendering(true);
    setError(std::nullopt);
    setProgress(0.0);
    const QString sig = signature();
    const QString genDir = QDir(Engine::workDir()).filePath(QStringLiteral("out/%1").arg(g));
    const QString procDir = QDir(genDir).filePath(QStringLiteral("p"));
    RenderOptions options;
    options.outDir = procDir;
    options.cacheMaxMB = cacheMaxMB();
    options.interval = renderInterval();
    options.waveDir = QDir(procDir).filePath(QStringLiteral("wave"));
    QPointer<ProjectModel> weak(this);
    options.onProgress = [weak, g](double fraction) {
        QMetaObject::invokeMethod(
            weak.data(),
            [weak, g, fraction] {
                if (weak && weak->gen_ == g) weak->setProgress(fraction);
            },
            Qt::QueuedConnection);
    };
    auto result = co_await renderGeneration(g, genDir, options);
    if (!result) co_return;
    if (!applyProcessed(g, procDir, std::move(*result), sig)) co_return;
    if (hasProcessing() && !origReady_) {
        if (!co_await renderOriginal(g, genDir, options.cacheMaxMB, options.interval)) co_return;
    }
    sweepGenerations(g);
    endGeneration(g);
}

QCoro::Task<std::optional<RenderOutput>> ProjectModel::renderGeneration(int g, QString genDir, RenderOptions options) {
    job_ = std::make_shared<EngineJob>();
    QPointer<ProjectModel> alive(this);
    auto result = co_await Engine::run(job_, tracks_, master_, std::move(options));
    if (!alive) co_return std::nullopt;
    if (!result.ok()) {
        handleFailure(g, result.error());
        co_return std::nullopt;
    }
    if (gen_ != g) {
        QDir(genDir).removeRecursively();
        co_return std::nullopt;
    }
    co_return std::move(result).value();
}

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
    if (!preview_) {
        fullStart_ = report_->interval_start;
        fullLen_ = report_->interval_samples;
    }
    const bool wasPlaying = playing_;
    const std::int64_t oldPlayhead = playhead_;
    const bool wasOriginal = variant_ == Variant::Original && origPlayer_;

    if (player_) player_->stop();
    QString why;
    auto fresh = Player::open(*playback_, out.mix, &why);
    if (!fresh) {
        // Never leave the old mix playing under the new results.
        releasePlayer(player_);
        if (!wasOriginal) {
            setPlaying(false);
            stopTimer();
        }
        handleFailure(g, EngineError::file(QStringLiteral("mix: ") + why));
        return false;
    }
    player_ = std::move(fresh);
    if (!hasProcessing()) {
        releasePlayer(origPlayer_);
        origLevels_.reset();
        setVariantField(Variant::Processed);
    }
    setOrigReady(origPlayer_ && origKeyRendered_ == origKey(renderInterval()));
    const float peak = peaks_->mixPeak();
    mixPeakDb_ = peak > 0 ? 20 * std::log10(static_cast<double>(peak)) : kPeakFloorDb;
    notify(Field::MixPeakDb);
    applyGains();
    const bool prepared = player_->prepareToPlay();
    logRender(g, prepared);
    if (!wasOriginal) {
        setPlayhead(std::min(oldPlayhead, std::max<std::int64_t>(report_->interval_samples - 1, 0)));
        if (wasPlaying || playPending_) {
            playPending_ = false;
            play();
        }
    }
    return true;
}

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
    auto fresh = Player::open(*playback_, result->mix, &why);
    if (!fresh) {
        handleFailure(g, EngineError::file(QStringLiteral("original mix: ") + why));
        co_return false;
    }
    fresh->prepareToPlay();
    if (origPlayer_) {
        const bool wasPlaying = origPlayer_->isPlaying();
        origPlayer_->stop();
        origPlayer_ = std::move(fresh);
        if (wasPlaying && variant_ == Variant::Original) origPlayer_->play();
    } else {
        origPlayer_ = std::move(fresh);
    }
    origLevels_ = result->report.mix_levels;
    setOrigReady(true);
    origKeyRendered_ = origKey(interval);
    applyGains();
    const auto procLufs = report_ && report_->mix_levels ? report_->mix_levels->integrated_lufs : std::nullopt;
    Log::write(QStringLiteral("compare"),
               QStringLiteral("Original gata: %1 LUFS vs Procesat %2 LUFS; egalat=%3; câștig redare "
                              "procesat %4 dB, original %5 dB")
                   .arg(f2(origLevels_ ? origLevels_->integrated_lufs : std::nullopt), f2(procLufs),
                        yesNo(levelsMatched_), f2(gainProc_), f2(gainOrig_)));
    co_return true;
}

void ProjectModel::handleFailure(int g, const EngineError& error) {
    const bool current = gen_ == g;
    switch (error.kind()) {
    case EngineError::Kind::Missing:
        setError(QStringLiteral("missing"));
        break;
    case EngineError::Kind::Cancelled:
        Log::write(QStringLiteral("render"), QStringLiteral("gen %1 anulată").arg(g));
        break;
    case EngineError::Kind::Failed:
        Log::write(QStringLiteral("render"), QStringLiteral("eroare gen %1: %2").arg(g).arg(error.text()));
        if (current) setError(missingFilesToken().value_or(error.detail()));
        break;
    case EngineError::Kind::File:
        Log::write(QStringLiteral("render"), QStringLiteral("eroare gen %1: %2").arg(g).arg(error.text()));
        if (current) setError(QStringLiteral("E_UNKNOWN"));
        break;
    }
    endGeneration(g);
}

void ProjectModel::endGeneration(int g) {
    if (gen_ != g) return;
    setRendering(false);
    setProgress(std::nullopt);
    job_.reset();
}

void ProjectModel::sweepGenerations(int g) {
    QDir out(QDir(Engine::workDir()).filePath(QStringLiteral("out")));
    for (const QString& name : out.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isNumber = false;
        const long long n = name.toLongLong(&isNumber, 10);
        if (isNumber && n < g - 1) QDir(out.filePath(name)).removeRecursively();
    }
}

void ProjectModel::cancelRender() {
    if (!rendering_) return;
    ++gen_;
    if (job_) job_->cancel();
    cancelNote_ = true;
    notify(Field::CancelNote);
    setStale(true);
    setRendering(false);
    setProgress(std::nullopt);
    Log::write(QStringLiteral("render"), QStringLiteral("anulat de utilizator"));
}

void ProjectModel::resetResults() {
    releasePlayer(player_);
    releasePlayer(origPlayer_);
    origLevels_.reset();
    setOrigReady(false);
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
    setVariantField(Variant::Processed);
    setPlaying(false);
    stopTimer();
}

void ProjectModel::releasePlayer(std::unique_ptr<Player>& p) {
    if (!p) return;
    p->stop();
    p.reset();
}

void ProjectModel::logRender(int g, bool prepared) {
    const Report& r = *report_;
    Log::write(QStringLiteral("render"),
               QStringLiteral("mix %1 eșantioane; vârf %2 dBFS; monitor %3 dB; prepareToPlay=%4; "
                              "previzualizare=%5; gen %6")
                   .arg(r.interval_samples)
                   .arg(f2(mixPeakDb_), f2(monitorDb_), yesNo(prepared), yesNo(preview_))
                   .arg(g));
    for (const Report::T& t : r.tracks) {
        auto it = std::find_if(tracks_.begin(), tracks_.end(), [&](const Track& x) { return x.id == t.id; });
        const Track* track = it == tracks_.end() ? nullptr : &*it;
        const bool bypass = !t.chain || t.chain->bypassed;
        const bool hit = t.chain && t.chain->cache_hit;
        const std::int64_t latency = t.chain ? t.chain->total_latency_samples : 0;
        Log::write(QStringLiteral("chain"),
                   QStringLiteral("pistă %1 rol=%2 module=%3 lanț=%4 curățare=%5 bypass=%6 cache_hit=%7 "
                                  "latență=%8")
                       .arg(t.id, track ? track->role : QStringLiteral("?"),
                            track ? track->effectiveProc().activeModules().join('+') : QStringLiteral("-"),
                            yesNo(track && track->chain), track ? track->clean : QStringLiteral("?"), yesNo(bypass),
                            yesNo(hit))
                       .arg(latency));
    }
    if (r.master) {
        const Report::Master& m = *r.master;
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
