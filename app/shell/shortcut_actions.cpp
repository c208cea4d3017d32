/*
 * Maps each action to a call on the model's transport, selection, view state, import, project or
 * export functions. Each case returns by itself, and a value outside the enumeration does nothing.
 * Actions on the selected track do nothing when there is none, and the inspector's visibility is
 * the one state changed in the settings instead of the model.
 */
#include "shell/shortcut_actions.h"

#include "model/exporter.h"
#include "model/project_import.h"
#include "model/project_model.h"
#include "model/selection.h"
#include "model/transport.h"
#include "model/view_state.h"
#include "shell/core/settings.h"

namespace zuvo::app {

void runShortcutAction(ProjectModel& model, Settings& settings, ShortcutAction action) {
    using SA = ShortcutAction;
    switch (action) {
    case SA::playPause:
        // A play still pending counts as playing, so a second press calls it off instead of asking
        // again.
        if (model.transport().playing() || model.transport().playPending()) model.transport().stop();
        else model.play();
        return;
    case SA::toStart:
        model.transport().seek(0, true);
        return;
    case SA::back1:
        model.transport().skip(-1);
        return;
    case SA::fwd1:
        model.transport().skip(1);
        return;
    case SA::back10:
        model.transport().skip(-10);
        return;
    case SA::fwd10:
        model.transport().skip(10);
        return;
    case SA::prevTrack:
        selectNeighbour(model, -1);
        return;
    case SA::nextTrack:
        selectNeighbour(model, 1);
        return;
    case SA::muteSel:
        if (auto track = selectedTrack(model)) {
            track->mute = !track->mute;
            model.commit(Change::edit(*track));
        }
        return;
    case SA::soloSel:
        if (auto track = selectedTrack(model)) {
            track->solo = !track->solo;
            model.commit(Change::edit(*track));
        }
        return;
    case SA::removeSel:
        if (auto track = selectedTrack(model)) model.removeTrack(track->id);
        return;
    case SA::zoomIn:
        model.viewState().zoomBy(1);
        return;
    case SA::zoomOut:
        model.viewState().zoomBy(-1);
        return;
    case SA::zoomFit:
        // This is a toggle: a second press turns the fit off again.
        model.viewState().setFit(!model.viewState().fit());
        return;
    case SA::toggleInspector: {
        const QString key = QStringLiteral("inspHidden");
        // An absent value reads as false, so the first toggle stores true.
        settings.setBoolean(key, !settings.boolean(key, false));
        return;
    }
    case SA::importAudio:
        importPanel(model, currentLang(settings));
        return;
    case SA::openProject:
        model.openProject();
        return;
    case SA::saveProject:
        model.saveProject();
        return;
    // The model is passed as a parameter because parameters are kept in the coroutine's frame,
    // while a capture would be lost with the temporary lambda at the first suspension. The model
    // must outlive the export.
    case SA::exportMix:
        // Not awaited: perform() returns at once, the export goes on.
        [](ProjectModel* m) -> QCoro::Task<> { co_await m->exporter().exportMix(); }(&model);
        return;
    }
}

} // namespace zuvo::app
