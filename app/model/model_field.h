#pragma once
// The observable fields of the project model and its parts: every assignment
// is reported through a changed(field) signal, also of an equal value.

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
    OrigReady,
    LevelsMatched,
    Progress,
    Stale,
    RenderSig,
    CancelNote,
    Playing,
    Playhead,
    MonitorDb,
    MixPeakDb,
    ListenDb,
    Variant,
    TextEditing,
    TimelineScrollX,
    WaveMode,
    WaveVZoom,
    PixelsPerSecond,
    Fit,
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
