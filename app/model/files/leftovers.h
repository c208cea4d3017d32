#pragma once
// What a killed process leaves behind: working copies whose conversion or
// decoding never ended, files whose atomic replacement never ended, and the
// render folders of its generations. They are removed at the start by the
// process that owns their folder, known by the folder's lock and never by
// their age. Finished working copies always stay: a project saved anywhere
// may name them.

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

// The render generation folders ("out/<number>") and the export's stems
// renders ("export-<8 hexadecimal digits>") in a work folder. Only while no
// other process uses the folder.
Swept sweepWorkLeftovers(const QString& workDir);

// The start's sweep, logged: the support folder's leftovers when `owner` is
// held; the work folder's when `work` (its lock) can be taken alone. `work`
// is then kept shared for the life of the process, so that no later start
// sweeps the work folder under this one.
void sweepAtStart(const FileLock& owner, FileLock& work, const QString& supportDir, const QString& workDir);

// The lock file of a work folder.
QString workLockPath(const QString& workDir);

} // namespace zuvo::app
