// Render generations: one engine render at a time, only the newest applied.
#include "model/renderer.h"

#include <algorithm>
#include <cmath>

#include <QDir>
#include <QPointer>

#include "model/files/render_folders.h"
#include "model/generation_progress.h"
#include "model/log_values.h"
#include "model/render_results.h"
#include "model/transport.h"
#include "model/wave_map.h"
#include "shell/core/file_ops.h"
#include "shell/core/log.h"

namespace zuvo::app {

namespace {

QString num(std::int64_t v) { return QString::number(v); }

} // namespace

// Joins every track's heard fields with ';' and closes with the interval, so two keys are equal
// only when the track order is too. Unset channels and an unset trim length write -1. A preview
// from 48000 ends the key in "@48000,960000", the whole project in "@-1,-1".
QString origKey(const std::vector<Track>& tracks, const std::optional<RenderInterval>& interval) {
    const bool anySolo = anySoloed(tracks);
    QStringList parts;
    for (const Track& t : tracks) {
        const QString pan = QString::number(t.pan(), 'f', 1);
        // anySolo is taken over all the tracks, so a solo on one track can change the muted part
        // of the others.
        const bool muted = silenced(t, anySolo);
        // 17 significant digits tell any two different doubles apart, so the smallest change of
        // gain makes a new key.
        parts << t.id + '|' + t.url.toLocalFile() + '#' + num(t.channel.value_or(-1)) + '+' +
                     num(t.channelR.value_or(-1)) + '|' + text(t.role) + '|' + num(t.startSample) + '|' +
                     QString::number(t.gainDb, 'g', 17) + '|' + pan + '|' + num(t.trimStart.value_or(0)) + '+' +
                     num(t.trimLen.value_or(-1)) + "|f" + num(t.fadeIn.value_or(0)) + '/' + num(t.fadeOut.value_or(0)) +
                     '|' + (muted ? QStringLiteral("true") : QStringLiteral("false"));
    }
    return parts.join(';') + '@' + (interval ? num(interval->start) : QStringLiteral("-1")) + ',' +
           (interval ? num(interval->length) : QStringLiteral("-1"));
}

Renderer::Renderer(RenderDocument document, Settings& settings, RenderFolders& folders, parts::RenderResults& results,
                   parts::Transport& transport, Hooks hooks)
    : doc_(document), settings_(settings), folders_(folders), results_(results), transport_(transport),
      hooks_(std::move(hooks)) {}

// No value stands for the whole project. With a preview start of 48000 the window holds samples
// 48000 to 1007999; nothing here cuts it to the project's end.
std::optional<RenderInterval> Renderer::interval() const {
    if (!doc_.preview) return std::nullopt;
    return RenderInterval{doc_.previewStart, kPreviewSamples};
}

QString Renderer::signature() const {
    Json list = Json::array();
    // Taken by value, as the resets below must not reach the document. A track field that goes
    // into the JSON and is not reset here makes the last render outdated when it changes.
    for (Track t : doc_.tracks) {
        // Fields that change nothing heard: a rename keeps the render current.
        t.variants.reset();
        t.startDefault.reset();
        t.label.reset();
        t.resolveIndex.reset();
        list.push_back(t.toJson());
    }
    return QString::fromStdString(list.dump()) + '|' + QString::fromStdString(doc_.master.toJson().dump()) + '|' +
           (doc_.preview ? QStringLiteral("true") : QStringLiteral("false")) + '|' + num(doc_.previewStart);
}

std::optional<Report> Renderer::currentReport() const {
    const auto& r = results_;
    // The signature is compared as well as the flags, because the document can change before a
    // render is asked for, and the flags would not show that yet.
    if (!r.report() || r.stale() || r.rendering() || r.renderSig() != signature()) return std::nullopt;
    return r.report();
}

// With the master off and no track processing, run() makes no original mix.
bool Renderer::hasProcessing() const {
    return doc_.master.on ||
           std::any_of(doc_.tracks.begin(), doc_.tracks.end(), [](const Track& t) { return t.procActive(); });
}

bool Renderer::originalCurrent() const { return results_.origKey() == origKey(doc_.tracks, interval()); }

QCoro::Task<> Renderer::render() {
    // The new generation is taken before the old job is cancelled. When the old job then reports
    // its end, endGeneration() finds it no longer current and leaves the state of this render
    // alone.
    const int g = queue_.next();
    underWay_ = true;
    results_.queued();
    queue_.cancelJob();
    co_await queue_.run(g, [this](int g) -> QCoro::Task<> {
        // A renderer that went away while this waited is left alone.
        QPointer<Renderer> alive(this);
        co_await hooks_.refreshWaves();
        // During the wait the renderer may have gone or a newer render may have been asked for.
        // `alive` is tested first because queue_ is a member.
        if (alive && queue_.isCurrent(g)) co_await run(g);
    });
}

// Renders the processed mix, gives it to the results and the transport, then renders the original
// if one is due. An early return after a render needs no cleanup here: either handleFailure() has
// ended the generation, or a newer one owns the state.
QCoro::Task<> Renderer::run(int g) {
    if (doc_.tracks.empty()) {
        underWay_ = false;
        results_.emptied();
        // An unset hook counts as no tracks coming and passes true. While an import is under way
        // this passes false, for a held play to go on waiting.
        transport_.dropMix(!(hooks_.tracksComing && hooks_.tracksComing()));
        co_return;
    }
    results_.started();
    // Taken before the engine is awaited, since the document may be edited meanwhile. The report
    // is then filed under the state it was asked for, and currentReport() refuses it once the
    // document differs.
    const QString sig = signature();
    const QString outDir = folders_.renders(Engine::workDir());
    // Generation 7 uses "7/p" for the processed mix, "7/p/wave" for its waveforms and "7/o" for
    // the original, so removing genDir drops all of them.
    const QString genDir = QDir(outDir).filePath(QString::number(g));
    const QString procDir = QDir(genDir).filePath(QStringLiteral("p"));
    RenderOptions options;
    options.outDir = procDir;
    options.cacheMaxMB = cacheMaxMB(settings_);
    options.interval = interval();
    options.waveDir = QDir(procDir).filePath(QStringLiteral("wave"));
    // One bar for the processed render and the original's that follows it.
    // As the transport will tell once the processed mix is taken.
    const bool original = hasProcessing() && !(transport_.origPlayer() && originalCurrent());
    // Shared with the handlers, as their queued calls may still hold the bar after this coroutine
    // has ended.
    const auto bar = std::make_shared<GenerationProgress>(original);
    options.planOriginal = original;
    QPointer<Renderer> weak(this);
    options.onPlanned = [weak, g, bar](const PlannedWork& work) {
        whileCurrent(weak, g, [bar, work] { bar->planned(work); });
    };
    options.onProgress = progressHandler(g, [bar](double f) { return bar->processed(f); });
    // The options are copied in, so the cache limit and interval stay usable below. The original
    // then covers the same interval even if the preview window moved in the meantime.
    auto result = co_await renderGeneration(g, genDir, options);
    if (!result) co_return;
    if (!applyProcessed(g, procDir, std::move(*result), sig)) co_return;
    transport_.syncVideo(true);
    // Asked again now that the transport has taken the mix; `original` above was only the forecast
    // for the bar.
    if (hasProcessing() && !transport_.origReady()) {
        // Made before the co_await: GCC 12 destroys a lambda made in its
        // expression twice.
        std::function<void(double)> onProgress = progressHandler(g, [bar](double f) { return bar->original(f); });
        if (!co_await renderOriginal(g, genDir, options.cacheMaxMB, options.interval, std::move(onProgress))) co_return;
    }
    // Reached only once the processed mix, and the original where one was due, have been taken.
    queue_.sweep(outDir, g);
    endGeneration(g);
}

std::function<void(double)> Renderer::progressHandler(int g, std::function<std::optional<double>(double)> bar) {
    QPointer<Renderer> weak(this);
    return [weak, g, bar = std::move(bar)](double fraction) {
        whileCurrent(weak, g, [weak, bar, fraction] {
            // `bar` runs on the renderer's thread, so its state needs no lock, and `weak` was
            // tested by whileCurrent() just before. Without a value the shown progress stays as it
            // is.
            if (const std::optional<double> shown = bar(fraction)) weak->results_.progressed(*shown);
        });
    };
}

// The call is queued, and the generation is tested when it arrives, not when it is posted.
// Progress sent just before a cancel or a newer render is therefore dropped.
void Renderer::whileCurrent(const QPointer<Renderer>& weak, int g, std::function<void()> act) {
    QMetaObject::invokeMethod(
        weak.data(),
        [weak, g, act = std::move(act)] {
            if (weak && weak->queue_.isCurrent(g)) act();
        },
        Qt::QueuedConnection);
}

QCoro::Task<std::optional<RenderOutput>> Renderer::renderGeneration(int g, QString genDir, RenderOptions options) {
    auto job = queue_.newJob();
    QPointer<Renderer> alive(this);
    auto result = co_await Engine::run(job, doc_.tracks, doc_.master, std::move(options));
    // Tested before any member is touched, since the renderer may have been destroyed during the
    // engine run.
    if (!alive) co_return std::nullopt;
    // Failures are handled before the test for the current generation, so that those of an older
    // one are still logged; handleFailure() decides what may be shown.
    if (!result.ok()) {
        handleFailure(g, result.error());
        co_return std::nullopt;
    }
    // The engine finished, but a newer generation took over, so nobody will read this output and
    // its folder goes.
    if (!queue_.isCurrent(g)) {
        (void)FileOps::system().removeAll(genDir);
        co_return std::nullopt;
    }
    co_return std::move(result).value();
}

bool Renderer::applyProcessed(int g, const QString& procDir, RenderOutput out, const QString& sig) {
    parts::Transport::Mix mix;
    // The values the transport needs are copied here, before takeMix() of the results moves `out`
    // away.
    mix.path = out.mix;
    mix.start = out.report.interval_start;
    mix.samples = out.report.interval_samples;
    mix.levels = out.report.mix_levels;
    const float peak = out.peaks.mixPeak();
    // The logarithm of 0 is minus infinity, so a silent mix gets the floor instead. A peak of 0.5
    // gives about -6.02 dB.
    mix.peakDb = peak > 0 ? 20 * std::log10(static_cast<double>(peak)) : parts::Transport::kPeakFloorDb;
    mix.processing = hasProcessing();
    mix.originalCurrent = originalCurrent();
    results_.takeMix(std::move(out.mix), std::move(out.report), std::move(out.peaks),
                     loadWaves(QDir(procDir).filePath(QStringLiteral("wave"))), sig, !doc_.preview);

    const auto taken = transport_.takeMix(mix);
    if (!taken) {
        // As a File error this is shown as Unknown; the transport's own reason goes to the log
        // only.
        handleFailure(g, EngineError::file(QStringLiteral("mix: ") + taken.error()));
        return false;
    }
    // Must follow takeMix() of the results, whose report it reads.
    logRender(g, taken->prepared);
    if (taken->resume) hooks_.play();
    return true;
}

// Runs under the same generation as the processed mix, so a newer render displaces it too. False
// means the generation has ended or been overtaken, and the caller must stop.
QCoro::Task<bool> Renderer::renderOriginal(int g, const QString& genDir, int cacheMB,
                                           std::optional<RenderInterval> interval,
                                           std::function<void(double)> onProgress) {
    RenderOptions options;
    options.outDir = QDir(genDir).filePath(QStringLiteral("o"));
    options.cacheMaxMB = cacheMB;
    options.interval = interval;
    options.original = true;
    options.onProgress = std::move(onProgress);
    auto result = co_await renderGeneration(g, genDir, std::move(options));
    if (!result) co_return false;
    if (auto taken = transport_.takeOriginal(result->mix, result->report.mix_levels); !taken) {
        handleFailure(g, EngineError::file(QStringLiteral("original mix: ") + taken.error()));
        co_return false;
    }
    // Stored only after the transport took the mix, so that originalCurrent() does not vouch for
    // an original that was refused.
    results_.takeOriginal(origKey(doc_.tracks, interval));
    const Report* r = results_.report() ? &*results_.report() : nullptr;
    const auto procLufs = r && r->mix_levels ? r->mix_levels->integrated_lufs : std::nullopt;
    const auto& orig = transport_.origLevels();
    Log::write(QStringLiteral("compare"),
               QStringLiteral("Original gata: %1 LUFS vs Procesat %2 LUFS; egalat=%3; câștig redare "
                              "procesat %4 dB, original %5 dB")
                   .arg(f2(orig ? orig->integrated_lufs : std::nullopt), f2(procLufs),
                        yesNo(transport_.levelsMatched()), f2(transport_.gainProc()), f2(transport_.gainOrig())));
    co_return true;
}

// A missing engine is shown whichever generation met it, a failure or file error only for the
// current one. A cancelled render is logged and shows no error.
void Renderer::handleFailure(int g, const EngineError& error) {
    const bool current = queue_.isCurrent(g);
    switch (error.kind()) {
    case EngineError::Kind::Missing:
        results_.fail(ErrorCode::NoEngine);
        break;
    case EngineError::Kind::Cancelled:
        Log::write(QStringLiteral("render"), QStringLiteral("gen %1 anulată").arg(g));
        break;
    case EngineError::Kind::Failed:
        Log::write(QStringLiteral("render"), QStringLiteral("eroare gen %1: %2").arg(g).arg(error.text()));
        // A full work disk names the work folder, not the render's own in it.
        if (current)
            results_.fail(missingFilesToken(doc_.tracks)
                              .value_or(withPathShownAs(error.token(), Engine::workDir(), Engine::workDir())));
        break;
    case EngineError::Kind::File:
        Log::write(QStringLiteral("render"), QStringLiteral("eroare gen %1: %2").arg(g).arg(error.text()));
        if (current) results_.fail(ErrorCode::Unknown);
        break;
    }
    endGeneration(g);
}

void Renderer::endGeneration(int g) {
    // For an overtaken generation the flag, the held play and the job already belong to the newer
    // render.
    if (!queue_.isCurrent(g)) return;
    underWay_ = false;
    // A play held for this render waits no longer: the mix came, or none will.
    transport_.dropHold();
    results_.ended();
    queue_.resetJob();
}

void Renderer::cancel() {
    if (!results_.rendering()) return;
    // Makes the running generation an old one, so endGeneration() will do nothing when its job
    // ends. The flag, the hold and the results are therefore settled here.
    queue_.next();
    queue_.cancelJob();
    underWay_ = false;
    transport_.dropHold();
    results_.cancelled();
    Log::write(QStringLiteral("render"), QStringLiteral("anulat de utilizator"));
}

void Renderer::clearResults() {
    underWay_ = false;
    transport_.clear();
    results_.clear();
}

void Renderer::logRender(int g, bool prepared) {
    const Report& r = *results_.report();
    // Each arg() call fills the lowest markers left, so the calls must keep the order of the
    // numbers.
    Log::write(QStringLiteral("render"),
               QStringLiteral("mix %1 eșantioane; vârf %2 dBFS; monitor %3 dB; prepareToPlay=%4; "
                              "previzualizare=%5; gen %6")
                   .arg(r.interval_samples)
                   .arg(f2(transport_.mixPeakDb()), f2(transport_.monitorDb()), yesNo(prepared), yesNo(doc_.preview))
                   .arg(g));
    for (const Report::T& t : r.tracks) {
        auto it = std::find_if(doc_.tracks.begin(), doc_.tracks.end(), [&](const Track& x) { return x.id == t.id; });
        // The track may have been removed while the engine ran; its line is then logged with
        // placeholders.
        const Track* track = it == doc_.tracks.end() ? nullptr : &*it;
        // A track without a chain in the report counts as bypassed, with no latency.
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
        // The ratio is a fraction: 0.25 is logged as 25 percent.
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
