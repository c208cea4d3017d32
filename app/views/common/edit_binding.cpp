#include "views/common/edit_binding.h"

#include "model/project_model.h"

namespace zuvo::app {

EditBinding::EditBinding(ProjectModel& model, QString label, Setter setter, QObject* parent)
    : QObject(parent), model_(model), label_(std::move(label)), setter_(std::move(setter)) {}

EditBinding::~EditBinding() { end(); }

void EditBinding::begin() {
    // A control reports one edit at a time; a second begin adds no group.
    if (open_) return;
    open_ = true;
    model_.beginEdit();
}

void EditBinding::value(double v) {
    if (setter_) setter_(v);
}

void EditBinding::end() {
    if (!open_) return;
    open_ = false;
    model_.endEdit(label_);
}

void EditBinding::reset(double defaultValue) {
    end();
    begin();
    value(defaultValue);
    end();
}

} // namespace zuvo::app
