#pragma once
// The undo and redo stacks of the project's edits, with the grouping of an
// edit gesture (beginEdit/endEdit) into one step. Holds the steps only: the
// project model applies them.

#include <cstddef>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>

#include "model/records/master_settings.h"
#include "model/records/track.h"

namespace zuvo::app {

struct UndoItem {
    struct TrackPair {
        Track before;
        Track after;
        bool operator==(const TrackPair&) const = default;
    };
    struct MasterPair {
        MasterSettings before;
        MasterSettings after;
        bool operator==(const MasterPair&) const = default;
    };
    std::vector<TrackPair> tracks;
    std::optional<MasterPair> master;
    QString label; // "pistă", "master" or the edit group's label
    bool operator==(const UndoItem&) const = default;
};

// What a step changes when it is undone (`forward` false) or redone, on
// `tracks` as they are now: the tracks to replace, each with only the fields
// the step changed; the ids of tracks left alone because they play other
// audio than when the step was made (split, joined, another file); and the
// tracks the step would have given that are no longer in the project
// (removed, or split or joined under other ids).
struct StepTracks {
    std::vector<Track> edits;
    QStringList changedAudio;
    std::vector<Track> gone;
};
StepTracks stepTracks(const UndoItem& item, bool forward, const std::vector<Track>& tracks);

namespace parts {

class UndoHistory final : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kLimit = 300;

    // Rev: a step was recorded, taken or pushed, or the stacks emptied.
    enum class Field { Rev };
    Q_ENUM(Field)

    using QObject::QObject;

    bool canUndo() const { return depth_ == 0 && !undo_.empty(); }
    bool canRedo() const { return depth_ == 0 && !redo_.empty(); }
    const std::vector<UndoItem>& undoStack() const { return undo_; }
    const std::vector<UndoItem>& redoStack() const { return redo_; }
    int rev() const { return rev_; }
    // Open edit gestures; single edits record no step of their own inside one.
    bool editing() const { return depth_ > 0; }

    // Opens a gesture; the outermost one keeps `tracks` and `master` as its base.
    void begin(const std::vector<Track>& tracks, const MasterSettings& master);
    // Closes a gesture; the outermost one gives the step from its base to
    // `tracks` and `master` (possibly empty); none otherwise. A track that
    // plays other audio than at the base gives no pair, as a new one.
    std::optional<UndoItem> end(const QString& label, const std::vector<Track>& tracks, const MasterSettings& master);
    // A new step: the oldest goes past kLimit, the redo stack empties. A step
    // that changes nothing is dropped; false then.
    bool record(UndoItem item);
    // The step to undo (or redo), taken off its stack; none while a gesture
    // is open or the stack is empty.
    std::optional<UndoItem> takeUndo();
    std::optional<UndoItem> takeRedo();
    // Puts an undone step on the redo stack (a redone one on the undo stack).
    void pushRedo(UndoItem item);
    void pushUndo(UndoItem item);
    // Empties both stacks and closes any gesture.
    void clear();

signals:
    void changed(zuvo::app::parts::UndoHistory::Field field);

private:
    void bump();

    std::vector<UndoItem> undo_;
    std::vector<UndoItem> redo_;
    int rev_ = 0;
    int depth_ = 0;
    std::vector<Track> baseTracks_;
    MasterSettings baseMaster_;
};

} // namespace parts

} // namespace zuvo::app
