// The model's mix export: a part of its own (exporter.h).
#include "model/exporter.h"
#include "model/project_model.h"
#include "model/project_parts.h"

namespace zuvo::app {

Exporter& ProjectModel::exporter() { return parts_->exporter; }

const Exporter& ProjectModel::exporter() const { return parts_->exporter; }

} // namespace zuvo::app
