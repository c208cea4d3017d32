#include "shell/shortcut_actions.h"

#include <algorithm>

#include "shell/base/settings.h"

namespace zuvo::app {

namespace {

std::ptrdiff_t selectedIndex(const ProjectModel& model) {
    const auto& tracks = model.tracks();
    const auto& id = model.selectedID();
    if (!id) return 0;
    const auto it = std::find_if(tracks.begin(), tracks.end(), [&](const Track& t) { return t.id == *id; });
    return it == tracks.end() ? 0 : it - tracks.begin();
}

} // namespace

std::optional<Track> selectedTrack(const ProjectModel& model) {
    if (model.tracks().empty()) return std::nullopt;
    return model.tracks()[size_t(selectedIndex(model))];
}

void selectNeighbour(ProjectModel& model, int step) {
    const auto& tracks = model.tracks();
    if (tracks.empty()) return;
    const auto last = std::ptrdiff_t(tracks.size()) - 1;
    const auto index = std::clamp(selectedIndex(model) + step, std::ptrdiff_t(0), last);
    model.setSelectedID(tracks[size_t(index)].id);
}

void runShortcutAction(ProjectModel& model, Settings& settings, ShortcutAction action) {
    using SA = ShortcutAction;
    switch (action) {
    case SA::playPause:
        if (model.playing() || model.playPending()) model.stop();
        else model.play();
        return;
    case SA::toStart:
        model.seek(0, true);
        return;
    case SA::back1:
        model.skip(-1);
        return;
    case SA::fwd1:
        model.skip(1);
        return;
    case SA::back10:
        model.skip(-10);
        return;
    case SA::fwd10:
        model.skip(10);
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
            model.update(*track);
        }
        return;
    case SA::soloSel:
        if (auto track = selectedTrack(model)) {
            track->solo = !track->solo;
            model.update(*track);
        }
        return;
    case SA::removeSel:
        if (auto track = selectedTrack(model)) model.removeTrack(track->id);
        return;
    case SA::zoomIn:
        model.setPixelsPerSecond(std::min(model.pixelsPerSecond() * kZoomStep, kMaxPixelsPerSecond));
        return;
    case SA::zoomOut:
        model.setPixelsPerSecond(std::max(model.pixelsPerSecond() / kZoomStep, kMinPixelsPerSecond));
        return;
    case SA::zoomFit:
        model.setFit(!model.fit());
        return;
    case SA::toggleInspector: {
        const QString key = QStringLiteral("inspHidden");
        settings.setBoolean(key, !settings.boolean(key, false));
        return;
    }
    case SA::importAudio:
        model.importPanel();
        return;
    case SA::openProject:
        model.openProject();
        return;
    case SA::saveProject:
        model.saveProject();
        return;
    case SA::exportMix:
        // Not awaited: perform() returns at once, the export goes on.
        [](ProjectModel* m) -> QCoro::Task<> { co_await m->exportMix(); }(&model);
        return;
    }
}

} // namespace zuvo::app
