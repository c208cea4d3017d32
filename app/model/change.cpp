/*
 * Builds each kind of change by filling one part of a default Change, whose undo, save and render
 * choices hold unless the builder or quiet() sets them otherwise.
 */
#include "model/change.h"

namespace zuvo::app {

Change Change::edit(Track track) {
    Change c;
    c.edits.push_back(std::move(track));
    c.label = QStringLiteral("pistă");
    return c;
}

Change Change::edit(std::vector<Track> tracks, QString label) {
    Change c;
    c.edits = std::move(tracks);
    c.label = std::move(label);
    return c;
}

Change Change::toMaster(MasterSettings master) {
    Change c;
    c.master = std::move(master);
    c.label = QStringLiteral("master");
    return c;
}

Change Change::append(std::vector<Track> tracks) {
    Change c;
    c.added = std::move(tracks);
    c.undo = Undo::Skip;
    return c;
}

Change Change::replace(std::vector<Track> tracks) {
    Change c;
    c.tracks = std::move(tracks);
    c.undo = Undo::Skip;
    return c;
}

// Works only on a temporary or a moved change, because it moves its own contents into the result.
Change Change::quiet() && {
    undo = Undo::Skip;
    save = false;
    render = false;
    return std::move(*this);
}

} // namespace zuvo::app
