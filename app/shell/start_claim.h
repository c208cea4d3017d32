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

struct StartClaim {
    // The files this process opens as the owner; none: it ends with `status`.
    std::optional<QStringList> files;
    int status = 0;
};

// `instance` listens when this process becomes the owner.
StartClaim claimStart(SingleInstance& instance, FileLock& owner, const QStringList& files, Dialogs& dialogs, Lang lang,
                      const SingleInstance::Pacing& pacing, const SingleInstance::Waiting& waiting);

} // namespace zuvo::app
