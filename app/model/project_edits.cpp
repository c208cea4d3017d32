// Edits, undo and redo, the preview window.
#include "model/project_model.h"

#include <algorithm>

#include <QTimer>

#include "model/files/dialogs.h"
#include "model/import_queue.h"
#include "model/log_values.h"
#include "model/project_parts.h"
#include "model/render_results.h"
#include "model/transport.h"
#include "model/undo_history.h"
#include "model/video_part.h"
#include "shell/core/log.h"
#include "shell/core/text_format.h"

namespace zuvo::app {

namespace {

// Returns end() for an unknown id, which callers must check. The iterator does not survive a
// change to the size of the vector.
auto findTrack(std::vector<Track>& tracks, const QString& id) {
    return std::find_if(tracks.begin(), tracks.end(), [&](const Track& t) { return t.id == id; });
}

// The preview window's start at `position`, kept inside the last render of
// the whole project; the position as it is before there was one.
std::int64_t anchoredStart(std::int64_t position, const parts::RenderResults& results) {
    const std::int64_t start = results.fullStart();
    const std::int64_t len = results.fullLen();
    if (len < 1) return position;
    // The last start at which a full window still fits, counted from the render's start. With a
    // render from 0 that is three windows long, a position of 2.5 windows gives 2. A render
    // shorter than one window leaves no room, so its start is the answer.
    const std::int64_t room = len < Renderer::kPreviewSamples ? 0 : len - Renderer::kPreviewSamples;
    return std::max(start, std::min(start + room, position));
}

// The notices that speak of the project as it was opened or saved, or of
// what became of its tracks (imported, extracted, taken from an edit, given
// roles or names, paired, undone) and of its mix: clearing empties what
// they tell of. What was refused or failed and the files written elsewhere
// stay true.
bool tellsOfTheProject(K key) {
    // A key not listed here survives clearProject(), so a new notice about the project's own
    // tracks or mix needs its case here.
    switch (key) {
    case K::projectOpened:
    case K::projectSaved:
    case K::filesMissing:
    case K::videoMissingNotice:
    case K::importDone:
    case K::importChannels:
    case K::roleMapApplied:
    case K::rolesProposed:
    case K::videoExtractDone:
    case K::resolveEditDone:
    case K::resolveEditPartial:
    case K::resolveApplied:
    case K::resolveSyncOff:
    case K::relinkDropped:
    case K::undoSkipped:
    case K::redoSkipped:
    case K::playNotReady:
    case K::playCancelled:
    case K::playNoTracks:
        return true;
    default:
        return false;
    }
}

} // namespace

void ProjectModel::requestRender() {
    // A task of its own on the event loop, not awaited: the edits of one
    // gesture finish first, and render() supersedes whatever still runs.
    // Under way from now: a play asked for meanwhile waits for its mix.
    parts_->renderer.asked();
    // The model is the timer's context, so the call is dropped if the model is gone by then. The
    // coroutine takes the model as a parameter, which lives in its frame; a capture would belong
    // to a lambda that is destroyed while render() may still be suspended.
    QTimer::singleShot(0, this, [this] { [](ProjectModel* self) -> QCoro::Task<> { co_await self->render(); }(this); });
}

// Tracks being rebuilt count as well: a new track must not take an id that one of them still
// holds.
QSet<QString> ProjectModel::takenTrackIds() const {
    QSet<QString> ids;
    for (const auto* list : {&tracks_, &parts_->imports->regenQueue(), &parts_->imports->regenCurrent()})
        for (const Track& t : *list) ids.insert(t.id);
    return ids;
}

// Applies a change in a fixed order: the replaced list, edits, added tracks, master. Only edits
// and the master go into the undo step; replaced and added tracks do not. The model is fully
// updated before the first notification, so a listener to Tracks already reads the new master.
QStringList ProjectModel::commit(Change change) {
    UndoItem step{{}, std::nullopt, change.label};
    bool tracksChanged = false;
    if (change.tracks) {
        tracks_ = std::move(*change.tracks);
        tracksChanged = true;
    }
    for (Track& edit : change.edits) {
        // An edit of an unknown track, or one equal to the track, is skipped and does not count as
        // a change.
        auto it = findTrack(tracks_, edit.id);
        if (it == tracks_.end() || *it == edit) continue;
        // The position before the first move is kept once.
        if (edit.startSample != it->startSample && !edit.startDefault && !it->startDefault)
            edit.startDefault = it->startSample;
        // The pair is copied before the edit is moved into the track, and its second half includes
        // the startDefault set above.
        step.tracks.push_back({*it, edit});
        *it = std::move(edit);
        tracksChanged = true;
    }
    QStringList added;
    if (!change.added.empty()) {
        QSet<QString> taken = takenTrackIds();
        for (Track& t : change.added) {
            t.id = freeTrackId(t.id, [&taken](const QString& id) { return taken.contains(id); });
            // Each new id is taken at once, so two added tracks with the same id do not end up
            // sharing it.
            taken.insert(t.id);
            added << t.id;
            tracks_.push_back(std::move(t));
        }
        tracksChanged = true;
    }
    const bool masterChanged = change.master && *change.master != master_;
    if (masterChanged) {
        // Both values are copied before the new one is moved into master_.
        step.master = UndoItem::MasterPair{master_, *change.master};
        master_ = std::move(*change.master);
        logMaster();
    }
    // Nothing changed, so no undo step, signal, save or render follows, and the list returned is
    // empty.
    if (!tracksChanged && !masterChanged) return added;

    switch (change.undo) {
    case Change::Undo::Record:
        // Inside an edit group the single values are not recorded: endEdit() makes one step from
        // the state before the group and the state after it.
        if (!parts_->undo.editing()) record(std::move(step));
        break;
    case Change::Undo::Clear:
        parts_->undo.clear();
        break;
    case Change::Undo::Skip:
        break;
    }
    if (tracksChanged) notify(Field::Tracks);
    if (masterChanged) notify(Field::Master);
    if (change.save) saveSession();
    if (change.render) requestRender();
    return added;
}

void ProjectModel::logMaster() const {
    const MasterSettings& m = master_;
    const auto preset = MixPreset::current(m);
    Log::write(QStringLiteral("master"),
               QStringLiteral("setări: activ=%1 ducking=%2 adâncime=%3 anticipare/coborâre=%4ms "
                              "menținere=%5ms revenire=%6ms echilibru=%7 sonoritate_export=%8 plafon=%9")
                       .arg(yesNo(m.on), yesNo(m.duck))
                       .arg(m.depthDb)
                       .arg(m.attackMs)
                       .arg(m.holdMs)
                       .arg(m.releaseMs)
                       .arg(yesNo(m.balance))
                       .arg(m.targetLufs)
                       .arg(m.limiterOn ? QString::number(m.ceilingDbtp) : QStringLiteral("oprit")) +
                   QStringLiteral(" echilibru_muzică=%1 echilibru_efecte=%2 stil=%3")
                       .arg(m.balMusicLu)
                       .arg(m.balSfxLu)
                       .arg(preset ? preset->id : QStringLiteral("personalizat")));
}

void ProjectModel::beginEdit() { parts_->undo.begin(tracks_, master_); }

void ProjectModel::endEdit(const QString& label) {
    // The group's item goes through record(), not commit(), because the values are already in the
    // model.
    if (auto item = parts_->undo.end(label, tracks_, master_)) record(std::move(*item));
    // Inside the group the session was written without a flush to the disk. Once no group is open
    // it is written again, this time with the flush.
    if (parts_->sessionUnflushed && !parts_->undo.editing()) saveSession();
}

void ProjectModel::record(UndoItem item) {
    // Built before the item is moved into the history, and logged only if the history takes the
    // step.
    const QString line = QStringLiteral("înregistrat: %1 piste=%2 master=%3")
                             .arg(item.label)
                             .arg(item.tracks.size())
                             .arg(yesNo(item.master.has_value()));
    if (!parts_->undo.record(std::move(item))) return;
    Log::write(QStringLiteral("undo"), line + QStringLiteral(" (stivă %1)").arg(parts_->undo.undoStack().size()));
}

// Applies one step in either direction. Tracks that are gone or whose audio has changed since the
// step are left alone and named in a notice, while the rest of the step still goes through.
void ProjectModel::applyStep(const UndoItem& item, bool forward) {
    StepTracks step = stepTracks(item, forward, tracks_);
    QStringList leftAlone; // by the names the editor sees
    if (!step.changedAudio.isEmpty()) {
        Log::write(QStringLiteral("undo"), QStringLiteral("piste lăsate neschimbate (separate, relegate sau alt "
                                                          "fișier de la pas): ") +
                                               Log::named(step.changedAudio));
        for (const QString& id : step.changedAudio)
            if (auto it = findTrack(tracks_, id); it != tracks_.end()) leftAlone << it->trackName(lang());
    }
    if (!step.gone.empty()) {
        QStringList ids;
        for (const Track& t : step.gone) {
            ids << t.id;
            leftAlone << t.trackName(lang());
        }
        Log::write(QStringLiteral("undo"), QStringLiteral("piste care nu mai sunt în proiect: ") + Log::named(ids));
    }
    // The step is taken all the same: the notice says what it left alone.
    if (!leftAlone.isEmpty()) setNotice(Notice{forward ? K::redoSkipped : K::undoSkipped, leftAlone.join(", ")});
    Change change;
    change.edits = std::move(step.edits);
    if (item.master) change.master = forward ? item.master->after : item.master->before;
    // The history is left alone here, as undo() and redo() move the step between the stacks
    // themselves. Recording it would add a new step for each undo.
    change.undo = Change::Undo::Skip;
    commit(std::move(change));
}

void ProjectModel::undo() {
    auto item = parts_->undo.takeUndo();
    if (!item) return;
    applyStep(*item, false);
    // The label is copied because the item is moved into the redo stack before the log line is
    // written.
    const QString label = item->label;
    parts_->undo.pushRedo(std::move(*item));
    Log::write(QStringLiteral("undo"), QStringLiteral("anulat: %1 (rămase %2 anulabile, %3 refăcibile)")
                                           .arg(label)
                                           .arg(parts_->undo.undoStack().size())
                                           .arg(parts_->undo.redoStack().size()));
}

void ProjectModel::redo() {
    auto item = parts_->undo.takeRedo();
    if (!item) return;
    applyStep(*item, true);
    const QString label = item->label;
    parts_->undo.pushUndo(std::move(*item));
    Log::write(QStringLiteral("undo"), QStringLiteral("refăcut: ") + label);
}

void ProjectModel::removeTrack(const QString& id) {
    auto it = findTrack(tracks_, id);
    if (it == tracks_.end()) return;
    // A copy, as the commit below replaces the vector that the iterator points into.
    const Track gone = *it;
    const bool wasPlaying = parts_->transport.playing();
    if (wasPlaying) parts_->transport.stop();
    std::vector<Track> rest;
    for (const Track& t : tracks_)
        if (t.id != id) rest.push_back(t);
    const QUrl original = gone.source.value_or(gone.url);
    Log::write(QStringLiteral("project"),
               QStringLiteral("pistă eliminată: %1 (redare era %2); original neatins: %3; "
                              "copia de lucru rămâne (resursă de proiect)")
                   .arg(id, wasPlaying ? QStringLiteral("pornită") : QStringLiteral("oprită"), original.toLocalFile()));
    // With no track left there is nothing to mix, so the old result goes too.
    if (rest.empty()) parts_->renderer.clearResults();
    commit(Change::replace(std::move(rest)));
    // Chosen after the commit, so the new selection is a track that is still there: the first one,
    // or none in an empty project. Another track's selection stays.
    if (selectedID_ == id) setSelectedID(tracks_.empty() ? std::nullopt : std::optional<QString>(tracks_.front().id));
}

void ProjectModel::clearProject() {
    if (parts_->transport.playing()) parts_->transport.stop();
    const auto count = tracks_.size();
    parts_->imports->projectCleared(); // queued AIFF conversions stay queued
    setSelectedID(std::nullopt);
    parts_->transport.rewind();
    if (parts_->video.monitor().ref()) parts_->video.monitor().clear(true);
    Log::write(QStringLiteral("project"),
               QStringLiteral("proiect golit: %1 piste eliminate; originale și copii de lucru neatinse").arg(count));
    parts_->renderer.clearResults();
    // The window no longer holds the project it opened or saved.
    parts_->saved.reset();
    if (parts_->notice && tellsOfTheProject(parts_->notice->key)) setNotice(std::nullopt);
    Change change = Change::replace({});
    // The old steps refer to tracks that are gone, so clearing cannot be undone.
    change.undo = Change::Undo::Clear;
    commit(std::move(change));
}

void ProjectModel::confirmAndClear(Lang lang) {
    Alert alert;
    alert.style = Alert::Style::Warning;
    alert.message = L(K::clearTitle, lang);
    // Names what goes: the tracks (those being rebuilt too), the reference
    // video or both.
    const auto count = static_cast<int>(snapshot().tracks.size());
    const bool video = parts_->video.monitor().ref().has_value();
    // Three tracks with a video give the text for both, three without one the text for tracks, and
    // a count of 0 the text for the video.
    const K body = count == 0 ? K::clearBodyVideo : video ? K::clearBody : K::clearBodyTracks;
    alert.informative = fillCounts(L(body, lang), {count}, lang);
    alert.buttons = {L(K::clearYes, lang), L(K::cancel, lang)};
    // Only the first button, index 0, clears. Any other answer, also -1, keeps the project.
    if (dialogs().alert(alert) == 0) {
        clearProject();
        return;
    }
    Log::write(QStringLiteral("project"), QStringLiteral("golire anulată de utilizator"));
}

void ProjectModel::setPreview(bool on) {
    if (on == preview_) return;
    if (on) {
        // The window starts at the play position, which is read before the rewind below. Turning
        // the preview off keeps the last start.
        previewStart_ = anchoredStart(parts_->transport.position(), parts_->results);
        notify(Field::PreviewStart);
    }
    preview_ = on;
    notify(Field::Preview);
    parts_->transport.rewind();
    // The session carries both the preview switch and its start, so it is saved here directly;
    // this change does not go through commit().
    saveSession();
    Log::write(QStringLiteral("preview"),
               QStringLiteral("previzualizare=%1 start=%2").arg(yesNo(on)).arg(previewStart_));
    requestRender();
}

void ProjectModel::previewFromCursor() {
    // Moves the window only: the preview switch stays as it is, on or off.
    previewStart_ = anchoredStart(parts_->transport.position(), parts_->results);
    notify(Field::PreviewStart);
    parts_->transport.rewind();
    saveSession();
    Log::write(QStringLiteral("preview"), QStringLiteral("reancorat la %1").arg(previewStart_));
    requestRender();
}

} // namespace zuvo::app
