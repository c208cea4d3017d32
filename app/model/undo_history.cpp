/*
 * Keeps edits as before and after pairs and works out what a step means for the tracks as they are
 * now. The outermost begin() takes a snapshot, and the matching end() compares it with the final
 * state and returns a step that the caller can hand to record(). For an undo, a step comes off
 * with takeUndo() and goes on to the other stack with pushRedo(); a redo mirrors this.
 */
#include "model/undo_history.h"

#include <algorithm>

namespace zuvo::app {

StepTracks stepTracks(const UndoItem& item, bool forward, const std::vector<Track>& tracks) {
    StepTracks out;
    for (const UndoItem::TrackPair& pair : item.tracks) {
        // An undo goes from `after` back to `before`, a redo the other way; the track must still
        // play the audio of the side being left.
        const Track& from = forward ? pair.before : pair.after;
        const Track& to = forward ? pair.after : pair.before;
        const auto now = std::find_if(tracks.begin(), tracks.end(), [&](const Track& t) { return t.id == to.id; });
        if (now == tracks.end()) {
            out.gone.push_back(to);
            continue;
        }
        if (!now->sameAudio(from)) out.changedAudio << now->id;
        else out.edits.push_back(now->carrying(from, to));
    }
    return out;
}

namespace parts {

void UndoHistory::begin(const std::vector<Track>& tracks, const MasterSettings& master) {
    // A nested gesture must not replace the base, or the changes made before it would drop out of
    // the step.
    if (depth_ == 0) {
        baseTracks_ = tracks;
        baseMaster_ = master;
    }
    ++depth_;
}

std::optional<UndoItem> UndoHistory::end(const QString& label, const std::vector<Track>& tracks,
                                         const MasterSettings& master) {
    // An end without an open gesture is ignored, as happens when clear() came in between. With two
    // open, the first end() gives none and the second builds the step.
    if (depth_ < 1) return std::nullopt;
    if (--depth_ > 0) return std::nullopt;
    UndoItem item;
    item.label = label;
    // Goes over the tracks that exist now, so one removed since the base gives no pair.
    for (const Track& now : tracks) {
        auto base =
            std::find_if(baseTracks_.begin(), baseTracks_.end(), [&](const Track& t) { return t.id == now.id; });
        if (base != baseTracks_.end() && base->sameAudio(now) && !(*base == now)) item.tracks.push_back({*base, now});
    }
    if (!(master == baseMaster_)) item.master = UndoItem::MasterPair{baseMaster_, master};
    return item;
}

bool UndoHistory::record(UndoItem item) {
    if (item.tracks.empty() && !item.master) return false;
    // With 300 steps held, the next one pushes out the oldest.
    const bool full = undo_.size() >= kLimit;
    undo_.push_back(std::move(item));
    if (full) undo_.erase(undo_.begin());
    // The undone steps started from a state that this edit has replaced.
    redo_.clear();
    bump();
    return true;
}

std::optional<UndoItem> UndoHistory::takeUndo() {
    // Emits nothing itself; the revision moves when the step is pushed on the other stack.
    if (depth_ != 0 || undo_.empty()) return std::nullopt;
    UndoItem item = std::move(undo_.back());
    undo_.pop_back();
    return item;
}

std::optional<UndoItem> UndoHistory::takeRedo() {
    if (depth_ != 0 || redo_.empty()) return std::nullopt;
    UndoItem item = std::move(redo_.back());
    redo_.pop_back();
    return item;
}

void UndoHistory::pushRedo(UndoItem item) {
    redo_.push_back(std::move(item));
    bump();
}

// Leaves the redo stack alone, unlike record(), so several steps can be redone in a row.
void UndoHistory::pushUndo(UndoItem item) {
    undo_.push_back(std::move(item));
    bump();
}

void UndoHistory::clear() {
    undo_.clear();
    redo_.clear();
    depth_ = 0;
    bump();
}

void UndoHistory::bump() {
    ++rev_;
    emit changed(Field::Rev);
}

} // namespace parts

} // namespace zuvo::app
