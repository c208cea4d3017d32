#include "model/mix_export.h"

namespace zuvo::app::parts {

void MixExport::setExporting(bool on) {
    exporting_ = on;
    emit changed(ModelField::Exporting);
}

void MixExport::setProgress(std::optional<double> fraction) {
    progress_ = fraction;
    emit changed(ModelField::ExportProgress);
}

} // namespace zuvo::app::parts
