#pragma once
// What a killed process leaves behind: working copies whose conversion or
// decoding never ended, files whose atomic replacement never ended, its
// render folders (render_folders.h) and the temporaries it recorded in
// folders of the editor's (temp_records.h). The start removes them
// (start_settle.h), known by the locks that live processes hold and by the
// identities recorded, never by their age.
// Finished working copies always stay: a project saved anywhere may name
// them.

#include <QString>

#include "shell/core/file_ops.h"

namespace zuvo::app {

struct Swept {
    int items = 0;
    qint64 bytes = 0;

    // One item more, of `size` bytes.
    void add(qint64 size = 0) {
        ++items;
        bytes += size;
    }
    Swept& operator+=(const Swept& more) {
        items += more.items;
        bytes += more.bytes;
        return *this;
    }
};

// The hidden partial working copies (".<name>.partial.wav") in the support
// folder's "Imported", and unfinished atomic replacements (the atomic
// writer's temporaries, hiddenTempTarget) there and in the support folder
// itself; files only. Only for the owner of the support folder. The
// support folder is reached as named, links followed; "Imported" not
// through a link. A folder that cannot be opened is said in the log.
Swept sweepSupportLeftovers(const QString& supportDir, FileOps& ops = FileOps::system());

// The render folders of a work folder that a claim made (its mark names the
// folder itself) and whose claim no one holds: what the application wrote
// into them (known by its names) is removed, and a folder with nothing else
// in it; what else is there stays with its folder, and the log names it.
// Then the marked lock files left without marked folders. Safe while other
// processes use the work folder. Nothing unmarked is touched, whatever its
// name; the folders are walked opened one inside the other, so that no
// link is followed and what is removed is what was looked at, files by
// unlinking them, and no folder where something is mounted (another disk,
// or a folder of the same disk mounted there) is entered: a folder that
// keeps one stays marked, with its lock file, so that a start after the
// mount has gone removes what is left. A folder of an
// earlier version (marked without an identity) or copied in a marked one's
// place stays whole, and so does one whose life its lock file alone tells
// while that file is missing or not the claim's own (a copy, a link). The
// work folder is reached as named, links followed; a folder that cannot be
// opened is said in the log, with what is wrong. Each folder is listed
// once, in the order the file system gives.
Swept sweepDeadRenderFolders(const QString& workDir, FileOps& ops = FileOps::system());

} // namespace zuvo::app
