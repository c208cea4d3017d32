// Carrying out an accepted update: download the package and its signature
// into a new private folder, have them verified, put the new files in place
// of the running copy's (the old ones kept aside), start the install script
// and quit; the script starts the new version and keeps it, or puts the old
// one back. Every failure ends in one log line and one alert; the installed
// version stays as it was.
#pragma once

#include <QDir>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

#include "Update/install_script.h"
#include "Update/install_tree.h"
#include "Update/place_files.h"
#include "Update/update_constants.h"
#include "Update/update_error.h"
#include "Update/update_progress_window.h"
#include "Update/update_verifier.h"
#include "shell/core/lang.h"

namespace zuvo::app {

class Bash;
class Dialogs;
class FileSteps;
class Gpgv;
class Settings;

// What an update works with; tests replace the tools and the folders.
struct UpdateSetup {
    Gpgv* gpgv = nullptr;
    Bash* bash = nullptr;
    FileSteps* steps = nullptr;
    InstallTree target;                  // the running copy's programs and documents
    QString keyring;                     // the trusted public keys
    QString signingKey;                  // the full fingerprint that must sign packages
    qint64 runningPid = 0;               // ended before the new version starts
    QString tempRoot = QDir::tempPath(); // where "zuvo-update-<UUID>" is made
    int startSeconds = 60;               // how long the new version may take to start

    // The running program's tree, the system's gpgv and bash, the maker's
    // key, and the keyring shipped in the documents (ZUVO_UPDATE_KEYRING
    // names another). Nothing outside the build can change the key.
    static UpdateSetup system();
};

struct DownloadedUpdate {
    UpdateVerifier::Verified verified;
    QString tempDir;
};

// Off the main thread (the downloads themselves run on the main thread's
// loop): applies the allow-list, makes the folder, downloads the package
// and its signature (".sig" after the package's address) and verifies
// them. The folder is gone after a failure. `status` receives the texts for
// the editor.
Result<DownloadedUpdate, UpdateError> downloadAndVerify(const UpdateSetup& setup, const QUrl& pkgUrl,
                                                        const QString& version, const std::optional<QString>& sha256,
                                                        const QString& installed, Lang lang,
                                                        const std::function<void(const QString&)>& status);

// Puts the verified programs and documents in place of the running copy's,
// keeping the old ones aside, and starts the install script that finishes
// the update once this application has ended. A failure leaves everything
// put back as it was.
Result<void, UpdateError> runInstaller(const UpdateSetup& setup, const DownloadedUpdate& downloaded,
                                       const QString& previousVersion);

// The files a verified package puts over `target`: both programs, each
// document it holds, and the removal of documents it no longer has.
std::vector<Placement> updatePlacements(const UpdateVerifier::Verified& verified, const InstallTree& target);

class SelfUpdater : public QObject {
    Q_OBJECT
public:
    // `quit` ends the application once the script was started.
    SelfUpdater(Settings& settings, Dialogs& dialogs, UpdateSetup setup, std::function<void()> quit,
                QObject* parent = nullptr);

    // Main thread; returns at once, the work goes on in the background.
    void downloadAndInstall(const QUrl& pkgUrl, const QString& version, const std::optional<QString>& sha256);

    enum class Start {
        ordinary,  // not made by an update
        confirmed, // made by an update, and this is the version it announced
        refused,   // made by an update that this program is not: end at once
    };

    // At launch, before anything may ask the editor: in a start made by an
    // update's install script, writes this version into the file the script
    // waits for. Only the version the package announced counts the update
    // as installed (logged, the pending update forgotten); another version,
    // or an answer that cannot be written, leaves both to the script, which
    // puts the previous version back.
    Start confirmStart();

    // At launch: an update folder left by a previous run means that update
    // was not installed; says so once, with the reason its script found.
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
