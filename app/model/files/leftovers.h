#pragma once
// What a killed process leaves behind: working copies whose conversion or
// decoding never ended, files whose atomic replacement never ended, and its
// render folders (render_folders.h). They are removed at the start, known by
// the locks that live processes hold and never by their age. Finished
// working copies always stay: a project saved anywhere may name them.

#include <QString>

namespace zuvo::app {

class FileLock;

struct Swept {
    int items = 0;
    qint64 bytes = 0;
};

// The hidden partial working copies (".<name>.partial.wav") in the support
// folder's "Imported", and unfinished atomic replacements
// (".<name>.zuvo-tmp-<6 hexadecimal digits>") there and in the support
// folder itself. Only for the owner of the support folder.
Swept sweepSupportLeftovers(const QString& supportDir);

// The render folders of a work folder whose claim no one holds: those
// whose lock is free, then those without a lock file. Safe while other
// processes use the work folder.
Swept sweepDeadRenderFolders(const QString& workDir);

// What earlier versions rendered into a work folder outside any claim: the
// generation folders "out/<number>", the audition's "audition/<number>" and
// the export's stems renders "export-<8 hexadecimal digits>". Only while no
// other process uses the folder.
Swept sweepWorkLeftovers(const QString& workDir);

// The start's sweep, logged: the support folder's leftovers when `owner` is
// held; the dead render folders of the work folder, and its other leftovers
// when `work` (its lock) can be taken alone. `work` is then kept shared for
// the life of the process, so that no later start sweeps the work folder
// under this one.
void sweepAtStart(const FileLock& owner, FileLock& work, const QString& supportDir, const QString& workDir);

// The lock file of a work folder.
QString workLockPath(const QString& workDir);

} // namespace zuvo::app
