// What the install script found when it put the previous version back, as
// it writes it for the previous version's next start: a reason code and
// the versions, one "key=value" line each, in "zuvo_update.result" of the
// update's folder. The editor reads it in the interface's language; the
// script's log keeps its own Romanian line.
#pragma once

#include <QString>

#include <optional>

#include "shell/core/lang.h"

namespace zuvo::app {

struct InstallResult {
    enum class Reason {
        ended,        // the new version ended before it answered
        silent,       // it did not answer within `seconds`
        otherVersion, // it answered `answered`, not `version`
    };

    Reason reason = Reason::ended;
    QString version;  // the one the package announced
    QString previous; // the one put back
    QString answered;
    int seconds = 0;

    bool operator==(const InstallResult&) const = default;

    static constexpr char kFileName[] = "zuvo_update.result";

    // Nothing when the file is missing, unreadable or names no known reason.
    static std::optional<InstallResult> read(const QString& path);
    // Why the update was not installed, in `lang`.
    QString describe(Lang lang) const;
    // The text when the script left no result: it did not get to the end.
    static QString unfinished(Lang lang);
};

} // namespace zuvo::app
