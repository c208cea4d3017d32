/*
 * Holds the state and results of rendering and announces changes field by field through changed().
 * A render passes through queued(), started() and progressed(); takeMix() stores what it made, and
 * ended() or cancelled() closes it. Neither takeMix() nor fail() clears the rendering flag, so
 * ended() has to follow them. The setters emit even when the value stays the same.
 */
#include "model/render_results.h"

#include "media/playback/wave_file.h"

namespace zuvo::app::parts {

void RenderResults::queued() {
    setStale(true);
    setCancelNote(false);
}

void RenderResults::started() {
    setRendering(true);
    setError(std::nullopt);
    setProgress(0.0);
}

void RenderResults::progressed(double fraction) { setProgress(fraction); }

void RenderResults::takeMix(QString path, Report report, Peaks peaks, WaveMap procWaves, QString sig, bool whole) {
    // The interval has to be read before the report is moved from below. A partial render leaves
    // the last full interval as it was.
    if (whole) {
        fullStart_ = report.interval_start;
        fullLen_ = report.interval_samples;
    }
    report_ = std::move(report);
    emit changed(Field::Report);
    peaks_ = std::move(peaks);
    emit changed(Field::Peaks);
    setStale(false);
    // The path has no signal of its own; it is set before RenderSig is announced, so that
    // listeners to that find the new one.
    mixPath_ = std::move(path);
    // Copied here because the same signature is moved into procWaveSig_ at the end.
    renderSig_ = sig;
    emit changed(Field::RenderSig);
    procWaves_ = std::move(procWaves);
    emit changed(Field::ProcWaves);
    procWaveSig_ = std::move(sig);
    emit changed(Field::ProcWaveSig);
}

void RenderResults::takeSourceWaves(WaveMap waves) {
    srcWaves_ = std::move(waves);
    emit changed(Field::SrcWaves);
}

void RenderResults::ended() {
    setRendering(false);
    setProgress(std::nullopt);
}

void RenderResults::cancelled() {
    setCancelNote(true);
    setStale(true);
    ended();
}

// Unlike clear(), this keeps the signatures, the processed waves and the mix path.
void RenderResults::emptied() {
    dropReport();
    setStale(false);
}

void RenderResults::clear() {
    dropReport();
    renderSig_.clear();
    emit changed(Field::RenderSig);
    procWaves_.clear();
    emit changed(Field::ProcWaves);
    procWaveSig_.clear();
    emit changed(Field::ProcWaveSig);
    origKey_.clear();
    mixPath_.reset();
    setStale(false);
    ended();
    setError(std::nullopt);
}

void RenderResults::fail(ErrorToken token) { setError(std::move(token)); }

void RenderResults::clearError() { setError(std::nullopt); }

std::optional<Blocked> RenderResults::blocked() const {
    // A missing engine is an error but not a block.
    if (!error_ || *error_ == ErrorCode::NoEngine) return std::nullopt;
    return Blocked{*error_};
}

std::optional<Blocked> RenderResults::renderBlocked() const {
    auto b = blocked();
    if (!b) return b;
    // Failures of playing, saving or exporting do not keep a new render from starting.
    if (b->token == ErrorCode::Play || b->token == ErrorCode::Save || b->token == ErrorCode::Export)
        return std::nullopt;
    return b;
}

bool RenderResults::processedUpdating() const { return (rendering_ || stale_) && !blocked(); }

void RenderResults::dropReport() {
    peaks_.reset();
    emit changed(Field::Peaks);
    report_.reset();
    emit changed(Field::Report);
}

void RenderResults::setRendering(bool on) {
    rendering_ = on;
    emit changed(Field::Rendering);
}

void RenderResults::setProgress(std::optional<double> fraction) {
    progress_ = fraction;
    emit changed(Field::Progress);
}

void RenderResults::setStale(bool on) {
    stale_ = on;
    emit changed(Field::Stale);
}

void RenderResults::setCancelNote(bool on) {
    cancelNote_ = on;
    emit changed(Field::CancelNote);
}

void RenderResults::setError(std::optional<ErrorToken> token) {
    error_ = std::move(token);
    emit changed(Field::Error);
}

} // namespace zuvo::app::parts
