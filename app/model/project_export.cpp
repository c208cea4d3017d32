// The model's mix export: bring the mix up to date, then export it.
#include <QPointer>

#include "model/mix_export.h"
#include "model/project_model.h"
#include "model/project_parts.h"
#include "model/render_results.h"

namespace zuvo::app {

QCoro::Task<> ProjectModel::exportMix() { return runExport(std::nullopt); }

bool ProjectModel::canRetryExport() const { return parts_->exporter.retryAnswer().has_value(); }

QCoro::Task<> ProjectModel::retryExport() {
    if (const auto again = parts_->exporter.retryAnswer()) co_await runExport(*again);
}

QCoro::Task<> ProjectModel::runExport(std::optional<SaveAnswer> again) {
    if (tracks_.empty() || export_.exporting()) co_return;
    export_.started();
    // A new export takes the place of the last one's failure.
    if (results_.error() && *results_.error() == ErrorCode::Export) results_.clearError();
    setNotice(std::nullopt);
    results_.clearCancelNote();
    const bool previewWas = preview_;
    QPointer<ProjectModel> alive(this);

    if (previewWas) {
        preview_ = false;
        notify(Field::Preview);
        co_await render();
    } else if (results_.stale() || !results_.report()) {
        co_await render();
    }
    if (!alive) co_return;
    co_await parts_->exporter.exportCurrentMix(std::move(again));
    if (!alive) co_return;
    if (previewWas) {
        preview_ = true;
        notify(Field::Preview);
        requestRender();
    }
    export_.ended();
}

ExportStatus ProjectModel::writeExport(const QString& to) { return parts_->exporter.writeExport(to); }

} // namespace zuvo::app
