// The private folder of one check run (mode 0700, kept afterwards, named in
// the log): the run's settings store, and the support folder and the work
// base unless ZUVO_SUPPORT_DIR or ZUVO_WORK_BASE name them.
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

#include "shell/core/settings.h"

namespace zuvo::app::checks {

class RunFolder {
public:
    // Sets the variables it fills in; call before anything reads them.
    RunFolder();

    bool ok() const { return dir_.isValid(); }
    QString error() const { return dir_.errorString(); }
    QString path() const { return dir_.path(); }
    // A path in the folder.
    QString filePath(const QString& name) const { return dir_.filePath(name); }
    Settings& settings() { return *settings_; }

private:
    QTemporaryDir dir_;
    std::unique_ptr<Settings> settings_;
};

} // namespace zuvo::app::checks
