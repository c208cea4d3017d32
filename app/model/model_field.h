#pragma once
// The observable fields of the project model and of the parts it repeats
// (imports, send): every assignment is reported through a changed(field)
// signal, also of an equal value. The other parts name their own fields.

#include <QObject>

namespace zuvo::app {
Q_NAMESPACE

enum class ModelField {
    Tracks,
    Master,
    SelectedID,
    Preview,
    PreviewStart,
    Notice,
    Issue,
    Importing,
    Probing,
    ResolveRef,
    SendCard,
};
Q_ENUM_NS(ModelField)

} // namespace zuvo::app
