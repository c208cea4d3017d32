#pragma once
// The state of a running mix export: whether one runs, the progress of its
// stems render and that render's job (for its cancel button). The export
// itself is the project model's exportMix().

#include <memory>
#include <optional>

#include <QObject>

#include "model/model_field.h"

namespace zuvo::app {

class EngineJob;

namespace parts {

class MixExport final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool exporting() const { return exporting_; }
    void setExporting(bool on);
    std::optional<double> progress() const { return progress_; }
    void setProgress(std::optional<double> fraction);
    // The stems render of a running export; none otherwise.
    const std::shared_ptr<EngineJob>& job() const { return job_; }
    void setJob(std::shared_ptr<EngineJob> job) { job_ = std::move(job); }

signals:
    void changed(zuvo::app::ModelField field);

private:
    bool exporting_ = false;
    std::optional<double> progress_;
    std::shared_ptr<EngineJob> job_;
};

} // namespace parts

} // namespace zuvo::app
