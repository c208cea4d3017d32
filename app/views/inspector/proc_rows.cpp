/*
 * Turns a number typed, dragged or reset in a row into a change of one track's settings in the
 * model. The row's binding calls editProc, which finds the track by id, edits a copy of its
 * effective settings and commits it. The way back is separate: refresh() copies the settings into
 * the field, so a row shows nothing until it is first called.
 */
#include "views/inspector/proc_rows.h"

#include <QHBoxLayout>

#include "controls/key_button.h"
#include "controls/param_field.h"
#include "controls/reset_button.h"
#include "model/project_model.h"
#include "views/common/edit_binding.h"
#include "views/common/view_fonts.h"
#include "views/common/window_state.h"
#include "views/inspector/parts.h"

namespace zuvo::app::insp {

// Works on a copy and returns right after the commit, so the loop never goes on over a list that
// the commit may have changed.
bool editProc(ProjectModel& model, const QString& id, const ProcEdit& edit) {
    for (const Track& found : model.tracks()) {
        if (found.id != id) continue;
        Track t = found;
        ProcSpec spec = t.effectiveProc();
        edit(spec, t);
        t.proc = spec;
        model.commit(Change::edit(t));
        return true;
    }
    return false;
}

// For single clicks; a drag has its group opened by an EditBinding and calls editProc directly.
void editProcStep(ProjectModel& model, const QString& id, const QString& label, const ProcEdit& edit) {
    model.beginEdit();
    editProc(model, id, edit);
    model.endEdit(label);
}

ParamRow::ParamRow(WindowState& state, QString trackId, ParamRowSpec spec, QWidget* parent)
    : QWidget(parent), spec_(std::move(spec)) {
    const Lang lang = state.lang();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    label_ = new Caption(spec_.label, Tone::secondary, viewFont(12), true, this); // wraps when short of room
    field_ = new ParamField(ParamFieldSpec{.lo = spec_.lo,
                                           .hi = spec_.hi,
                                           .step = spec_.step,
                                           .fine = spec_.fine,
                                           .decimals = spec_.decimals,
                                           .unit = spec_.unit,
                                           .showSign = spec_.showSign,
                                           .lang = lang,
                                           .widthPx = 74,
                                           .ax = spec_.label},
                            this);
    field_->setObjectName(spec_.name);
    reset_ = new ResetButton(lang, true, this);
    reset_->setObjectName(spec_.name + QStringLiteral("Reset"));
    reset_->setSubject(spec_.label);
    row->addWidget(label_, 1);
    row->addSpacing(2);
    row->addWidget(field_);
    row->addWidget(reset_);

    // Copied out so that the callback does not need `this`.
    const auto member = spec_.field;
    auto* binding =
        EditBinding::bind(field_, state.model(), kRowLabel, [&model = state.model(), id = trackId, member](double v) {
            editProc(model, id, [&](ProcSpec& s, const Track&) { s.*member = v; });
        });
    const double def = spec_.def;
    // The reset goes through the binding, so it takes the same path to the model as a typed value.
    connect(reset_, &KeyButton::clicked, binding, [binding, def] { binding->reset(def); });
}

void ParamRow::refresh(const ProcSpec& spec) {
    const double v = spec.*spec_.field;
    if (!field_->editing()) field_->setValue(v);
    // Exact comparison: with a default of 80, a value of 81 enables the reset and 80 disables it.
    reset_->setEnabled(v != spec_.def);
}

void ParamRow::setLabel(const QString& label) {
    if (label_->text() == label) return;
    label_->setText(label);
    field_->setAccessibleName(label);
    reset_->setSubject(label);
}

} // namespace zuvo::app::insp
