// Carrying out an accepted update: download the package into a new private
// folder, have it verified, write the install script and start it with
// administrator rights, then quit so that the script can replace the
// application. Every failure ends in one log line and one alert; the
// installed version stays as it was.
#pragma once

#include <QDir>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

#include "Update/install_script.h"
#include "Update/update_constants.h"
#include "Update/update_error.h"
#include "Update/update_progress_window.h"
#include "Update/update_verifier.h"
#include "shell/base/lang.h"

namespace zuvo::app {

class Codesign;
class Dialogs;
class Osascript;
class Pkgutil;
class Settings;

// What an update works with; tests replace the tools and the folders.
struct UpdateSetup {
    Pkgutil* pkgutil = nullptr;
    Codesign* codesign = nullptr;
    Osascript* osascript = nullptr;
    InstallScript script;
    QString rollbackDir;                 // holds ZUVO-<version>.app copies
    QString tempRoot = QDir::tempPath(); // where "zuvo-update-<UUID>" is made
    QString teamId = QString::fromLatin1(update::kTeamId);

    // The system's tools at their fixed paths.
    static UpdateSetup system(const QString& rollbackDir);
};

struct DownloadedUpdate {
    UpdateVerifier::Verified verified;
    QString tempDir;
};

// Off the main thread (the download itself runs on the main thread's loop):
// applies the allow-list, makes the folder, downloads "ZUVO-<version>.pkg"
// and verifies it. Throws UpdateError; the folder is gone after a failure.
// `status` receives the texts for the editor.
DownloadedUpdate downloadAndVerify(const UpdateSetup& setup, const QUrl& pkgUrl, const QString& version,
                                   const std::optional<QString>& sha256, const QString& installed, Lang lang,
                                   const std::function<void(const QString&)>& status);

// Writes "zuvo_update.sh" beside the verified package and starts it through
// osascript with administrator rights, without waiting. Throws UpdateError.
void runInstaller(const UpdateSetup& setup, const UpdateVerifier::Verified& verified, const QString& tempDir,
                  const QString& previousVersion);

// The osascript command that runs `scriptPath` with administrator rights.
QString administratorCommand(const QString& scriptPath);

class SelfUpdater : public QObject {
    Q_OBJECT
public:
    // `quit` ends the application once the script was started.
    SelfUpdater(Settings& settings, Dialogs& dialogs, UpdateSetup setup, std::function<void()> quit,
                QObject* parent = nullptr);

    // Main thread; returns at once, the work goes on in the background.
    void downloadAndInstall(const QUrl& pkgUrl, const QString& version, const std::optional<QString>& sha256);

    // At launch: an update folder left by a previous run means that update
    // was not installed; says so once, with the script log's last line.
    void reportUnfinished();

    UpdateProgressWindow* progressWindow() const { return window_; }
    void setDialogs(Dialogs& dialogs) { dialogs_ = &dialogs; }

    // The setting that holds the folder of an update handed to the script.
    static constexpr char kPendingKey[] = "ZUVO.pendingUpdateFolder";

signals:
    // An update ended without quitting (after its failure alert).
    void failed();

private:
    void installVerified(const DownloadedUpdate& downloaded, const QString& installed);
    void presentFailure(const UpdateError& error);
    void closeWindow();

    Settings& settings_;
    Dialogs* dialogs_;
    UpdateSetup setup_;
    std::function<void()> quit_;
    QPointer<UpdateProgressWindow> window_;
};

// The running application's version, "0.0.0" when it has none.
QString installedVersion();

} // namespace zuvo::app
