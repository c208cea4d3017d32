// How the processing section edits a track, and its numeric row. An edit
// looks the track up by its id at the moment it happens, starts from its
// effective settings, stores the whole settings in the track and updates
// the model; a track that has gone changes nothing.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

#include "model/records/proc_spec.h"
#include "model/records/track.h"

namespace zuvo::app {

class ParamField;
class ProjectModel;
class ResetButton;
class WindowState;

namespace insp {

class Caption;

using ProcEdit = std::function<void(ProcSpec& spec, const Track& track)>;

// One change of the track `id`'s settings; false when the track is gone.
bool editProc(ProjectModel& model, const QString& id, const ProcEdit& edit);
// The same change as one undo step `label`; the group is closed also when
// the track is gone.
void editProcStep(ProjectModel& model, const QString& id, const QString& label, const ProcEdit& edit);

// The undo label of the rows, their resets and the EQ demonstration.
inline const QString kRowLabel = QStringLiteral("procesare pistă");

struct ParamRowSpec {
    QString name; // object name of the field
    QString label;
    double ProcSpec::*field = nullptr;
    double lo = 0;
    double hi = 1;
    double step = 1;
    double fine = 1;
    int decimals = 0;
    QString unit;
    double def = 0;
    bool showSign = false;
};

// A label, a field bound to one number of the settings (a drag or a typed
// value is one undo step "procesare pistă") and a reset to the default.
class ParamRow : public QWidget {
    Q_OBJECT
public:
    ParamRow(WindowState& state, QString trackId, ParamRowSpec spec, QWidget* parent = nullptr);
    // Shows the settings' value (not while the field's editor is open).
    void refresh(const ProcSpec& spec);
    void setLabel(const QString& label);
    ParamField* field() const { return field_; }
    ResetButton* reset() const { return reset_; }

private:
    ParamRowSpec spec_;
    Caption* label_;
    ParamField* field_;
    ResetButton* reset_;
};

} // namespace insp
} // namespace zuvo::app
