#pragma once
// What a killed process leaves behind: working copies whose conversion or
// decoding never ended, files whose atomic replacement never ended, its
// render folders (render_folders.h) and the temporaries it recorded in
// folders of the editor's (temp_records.h). They are removed at the start,
// known by the locks that live processes hold and never by their age.
// Finished working copies always stay: a project saved anywhere may name
// them.

#include <QString>

namespace zuvo::app {

class FileLock;

struct Swept {
    int items = 0;
    qint64 bytes = 0;
};

// The hidden partial working copies (".<name>.partial.wav") in the support
// folder's "Imported", and unfinished atomic replacements (the atomic
// writer's temporaries, hiddenTempTarget) there and in the support folder
// itself. Only for the owner of the support folder.
Swept sweepSupportLeftovers(const QString& supportDir);

// The render folders of a work folder that carry a claim's mark and whose
// claim no one holds: those whose lock is free or gone; then the marked
// lock files left without folders. Safe while other processes use the work
// folder. Nothing unmarked is touched, whatever its name, and no link is
// followed.
Swept sweepDeadRenderFolders(const QString& workDir);

// The start's sweep, logged: the support folder's leftovers and the
// recorded temporaries when `owner` is held; the dead render folders of the
// work folder.
void sweepAtStart(const FileLock& owner, const QString& supportDir, const QString& workDir);

} // namespace zuvo::app
