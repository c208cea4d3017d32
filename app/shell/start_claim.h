// The graphical start's claim on the support folder (single_instance.h): it
// becomes the owner and listens, or hands its files to the owner and ends.
// What the editor must know is said in a window, since a start from the
// file manager has no terminal: an owner lock that cannot be used, files
// that were not handed over, an owner that cannot listen. Each window is
// logged too.
#pragma once

#include <QStringList>

#include <optional>

#include "shell/core/lang.h"
#include "shell/single_instance.h"

namespace zuvo::app {

class Dialogs;
class FileLock;
class SettlingRecords;

struct StartClaim {
    // The files this process opens as the owner; none: it ends with `status`.
    std::optional<QStringList> files;
    int status = 0;
};

// `instance` listens when this process becomes the owner.
StartClaim claimStart(SingleInstance& instance, FileLock& owner, const QStringList& files, Dialogs& dialogs, Lang lang,
                      const SingleInstance::Pacing& pacing, const SingleInstance::Waiting& waiting);

// The longest a quit waits for the temporaries' records' settling to end.
inline constexpr int kQuitSettlingMs = 1000;

// The owner's quit, once its window has closed: it stops listening, so that
// a start from then on waits for the lock instead of an answer, stops the
// settling of `records` (none: settled before), which changes nothing more
// from then on, and lets go of `owner` at once, so that such a start
// becomes the owner and opens its files. Whether the settling has ended
// within `waitMs`: when not, the process must end at once, the settling
// with it, as a kill would end it; what it did not settle waits for the
// next start.
bool letGoAtQuit(SingleInstance& instance, FileLock& owner, SettlingRecords* records, int waitMs = kQuitSettlingMs);

} // namespace zuvo::app
