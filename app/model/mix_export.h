#pragma once
// The state of a running mix export: whether one runs, the progress of its
// stems render and that render's job (for its cancel button). The export
// itself is the exporter's exportMix() (exporter.h), which tells this part
// each step.

#include <memory>
#include <optional>

#include <QObject>

namespace zuvo::app {

class EngineJob;

namespace parts {

class MixExport final : public QObject {
    Q_OBJECT
public:
    // Every assignment is reported, also of an equal value.
    enum class Field { Exporting, Progress };
    Q_ENUM(Field)

    using QObject::QObject;

    bool exporting() const { return exporting_; }
    // The fraction of the stems render done, while it runs.
    std::optional<double> progress() const { return progress_; }
    // The stems render of a running export; none otherwise.
    const std::shared_ptr<EngineJob>& job() const { return job_; }

    void started();
    // The stems render `job` starts at 0, reports its fraction done, ends.
    void stemsStarted(std::shared_ptr<EngineJob> job);
    void progressed(double fraction);
    void stemsEnded();
    void ended();

signals:
    void changed(zuvo::app::parts::MixExport::Field field);

private:
    void setExporting(bool on);
    void setProgress(std::optional<double> fraction);

    bool exporting_ = false;
    std::optional<double> progress_;
    std::shared_ptr<EngineJob> job_;
};

} // namespace parts

} // namespace zuvo::app
