#pragma once
// The observable fields of the project model and of the parts it repeats
// (undo, export, imports, video, send): every assignment is
// reported through a changed(field) signal, also of an equal value. The
// transport, the view state and the render results name their own fields.

#include <QObject>

namespace zuvo::app {
Q_NAMESPACE

enum class ModelField {
    Tracks,
    Master,
    SelectedID,
    Preview,
    PreviewStart,
    UndoRev,
    Exporting,
    ExportProgress,
    Notice,
    Issue,
    Importing,
    Probing,
    Extracting,
    ResolveRef,
    Video,
    SendCard,
};
Q_ENUM_NS(ModelField)

} // namespace zuvo::app
