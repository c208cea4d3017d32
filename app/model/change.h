#pragma once
// One change of the project document, as ProjectModel::commit() takes it:
// what it does to the tracks and the master settings, how the undo history
// takes it, and whether the session is saved and a render asked for.

#include <optional>
#include <vector>

#include <QString>

#include "model/records/master_settings.h"
#include "model/records/track.h"

namespace zuvo::app {

struct Change {
    enum class Undo {
        Record, // one step (inside an open edit gesture, the gesture's)
        Skip,   // no step
        Clear,  // the history is emptied
    };

    // The whole track list instead of the current one.
    std::optional<std::vector<Track>> tracks;
    // Tracks that replace those of the same id; unknown ids and unchanged
    // tracks are left out.
    std::vector<Track> edits;
    // Tracks appended after the others, each under a free id.
    std::vector<Track> added;
    std::optional<MasterSettings> master;
    Undo undo = Undo::Record;
    QString label; // the undo step's
    bool save = true;
    bool render = true;

    // One track's edit, recorded as "pistă".
    static Change edit(Track track);
    // Several tracks' edits as one step.
    static Change edit(std::vector<Track> tracks, QString label);
    // The master settings, recorded as "master".
    static Change toMaster(MasterSettings master);
    // New tracks, no undo step.
    static Change append(std::vector<Track> tracks);
    // A whole track list, no undo step.
    static Change replace(std::vector<Track> tracks);

    // Without an undo step, a save or a render: how a document or a check
    // sets the project up.
    Change quiet() &&;
};

} // namespace zuvo::app
