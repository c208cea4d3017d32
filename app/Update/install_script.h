// The bash script that finishes an update once the application has quit.
// The new files are in place already, the old ones kept aside beside them.
// The script waits for the running copy to end, starts the new version
// (telling it, in ZUVO_UPDATE_VERSION, the version the package announced)
// and waits until that version writes its own version number into a file
// named by ZUVO_UPDATE_STARTED. Then the old files are deleted and the
// update's folder removed. If the new version ends first, does not answer in
// time or is another version, it is stopped, the old files are put back, the
// reason is written into the result file (InstallResult) and the previous
// version is started again; the log stays in the update's folder, its last
// line saying what happened.
//
// Exit status: 0 after a success, 70 when the new version did not start,
// 1 when the log cannot be made.
#pragma once

#include <QString>

#include <vector>

#include "Update/place_files.h"

namespace zuvo::app {

struct InstallScriptValues {
    QString logPath;
    QString resultPath;    // written before the previous version starts again
    QString tempDir;       // removed after a success
    qint64 runningPid = 0; // the running copy, which ends first
    QString program;       // the new version's program
    QString startedPath;   // written by the new version once it runs
    QString version;       // the version it must write there
    QString previousVersion;
    std::vector<FileSwap::Swapped> files; // the new files and the old ones aside
    int startSeconds = 60;                // how long the new version may take to start
};

class InstallScript {
public:
    static QString text(const InstallScriptValues& values);

    static constexpr int kNotStarted = 70;
    static constexpr char kStartedVariable[] = "ZUVO_UPDATE_STARTED";
    static constexpr char kVersionVariable[] = "ZUVO_UPDATE_VERSION";
};

} // namespace zuvo::app
