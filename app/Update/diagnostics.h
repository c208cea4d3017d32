// The diagnostics archive: the application's log and its rotated copy, the
// home folder masked, and a small manifest, in one zip file. Nothing else
// (no audio, no projects) goes in.
#pragma once

#include <QString>

#include <functional>
#include <optional>

#include "base/result.h"
#include "shell/core/lang.h"

namespace zuvo::app {

class Dialogs;

struct Diagnostics {
    // The Help menu item's title.
    static QString title(Lang lang);
    // "ZUVO-diagnostic-<version>-b<build>-<session>.zip".
    static QString defaultName();
    // The manifest as written into the archive (keys sorted).
    static QByteArray manifest();

    // Writes the archive at `destination`: built in memory, written under a
    // temporary name created in the destination's folder and renamed onto
    // it when whole, so an archive already there stays until then.
    // The error's text on failure.
    static Result<void, QString> write(const QString& destination);

    // The menu path: a save panel, the archive, a log line, then `written`
    // and `reveal` with the archive's path; a failure is logged and told in
    // an alert in `lang` that names the path and the error.
    static void exportArchive(Dialogs& dialogs, Lang lang, const std::function<void(const QString&)>& reveal,
                              const std::function<void(const QString&)>& written = {});
};

} // namespace zuvo::app
