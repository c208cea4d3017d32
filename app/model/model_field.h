#pragma once
// The observable fields of the project model and of the parts it repeats
// (undo, render results, export, imports, video, send): every assignment is
// reported through a changed(field) signal, also of an equal value. The
// transport and the view state name their own fields.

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
    Peaks,
    SrcWaves,
    ProcWaves,
    ProcWaveSig,
    Report,
    Rendering,
    Error,
    Progress,
    Stale,
    RenderSig,
    CancelNote,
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
