/*
 * Keeps the state of a mix export and emits changed() after each setter call; the job has no
 * signal of its own.
 */
#include "model/mix_export.h"

namespace zuvo::app::parts {

void MixExport::started() { setExporting(true); }

void MixExport::stemsStarted(std::shared_ptr<EngineJob> job) {
    // Stored before the signal, so a listener to Progress already finds the job.
    job_ = std::move(job);
    setProgress(0.0);
}

void MixExport::progressed(double fraction) { setProgress(fraction); }

void MixExport::stemsEnded() {
    job_.reset();
    setProgress(std::nullopt);
}

void MixExport::ended() { setExporting(false); }

void MixExport::setExporting(bool on) {
    exporting_ = on;
    emit changed(Field::Exporting);
}

void MixExport::setProgress(std::optional<double> fraction) {
    progress_ = fraction;
    emit changed(Field::Progress);
}

} // namespace zuvo::app::parts
