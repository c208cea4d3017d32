// The model's mix export: bring the mix up to date, then export it.
#include <QPointer>

#include "model/mix_export.h"
#include "model/project_model.h"
#include "model/project_parts.h"
#include "model/render_results.h"

namespace zuvo::app {

QCoro::Task<> ProjectModel::exportMix() {
    if (tracks_.empty() || export_.exporting()) co_return;
    export_.started();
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
    co_await parts_->exporter.exportCurrentMix();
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
