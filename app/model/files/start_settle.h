#pragma once
// What a start settles before the session opens, in one call: what killed
// processes left (the support folder's partial and half-replaced files,
// the temporaries recorded in the editor's folders, the settings' lock
// files, the render folders of dead claims in the work folder) and the
// exports a kill cut off (export_bundle.h). Only the owner of the support
// folder settles, and each part removes only what it proves the
// application made.

#include <optional>
#include <vector>

#include <QString>

#include "model/files/export_bundle.h"
#include "model/records/notice.h"

namespace zuvo::app {

class FileLock;
class Settings;

struct StartSettled {
    // Exports left where they stand, for the editor to see to.
    std::vector<ExportBundle::Unsettled> exports;
    // What the window tells of them, none when there are none.
    std::optional<Notice> notice() const;
};

// Settles the support folder `supportDir` and the work folder `workDir`
// when `owner` is held, logging what it did; settles nothing otherwise.
StartSettled settleAtStart(const FileLock& owner, const QString& supportDir, const QString& workDir,
                           const Settings& settings);

} // namespace zuvo::app
