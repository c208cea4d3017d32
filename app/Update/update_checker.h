// Asking the maker's feed whether a newer version exists: quietly after
// each launch (a failure is only logged), and on the editor's request (every
// outcome shown). An accepted offer goes to the self-updater. Also the
// update dry run of the command line.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

#include "Update/self_updater.h"
#include "Update/update_feed.h"
#include "Update/update_network.h"
#include "shell/core/lang.h"

namespace zuvo::app {

class Dialogs;
class Settings;

class UpdateChecker : public QObject {
    Q_OBJECT
public:
    // Hands an accepted offer on: package address, offered version, checksum.
    using Install = std::function<void(const QUrl&, const QString&, const std::optional<QString>&)>;

    UpdateChecker(Settings& settings, Dialogs& dialogs, Install install, QObject* parent = nullptr);

    // Both return at once; the outcome arrives later on the main thread.
    void checkAtLaunch();
    void checkManually();

    // ZUVO_UPDATE_URL when set, else the "ZUVO.updateURL" setting, each
    // only when accepted; otherwise the public feed.
    QUrl updateURL() const;
    static QUrl feedURL(const Settings& settings);

    void setDialogs(Dialogs& dialogs) { dialogs_ = &dialogs; }

    static int semVerCompare(const QString& a, const QString& b);
    // Strictly newer than `installed`.
    static bool isNewer(const QString& version, const QString& installed);

    // What the launch check does with a fetched document.
    enum class LaunchStep { nothing, offer };
    static LaunchStep launchDecision(const UpdateInfo& info, const QString& installed,
                                     const std::optional<QString>& dismissed);

    static constexpr char kDismissedKey[] = "ZUVO.dismissedUpdateVersion";
    static constexpr char kUrlKey[] = "ZUVO.updateURL";

    // The feed's time-out (tests shorten it).
    std::chrono::milliseconds feedTimeout = kFeedTimeout;

signals:
    // A check finished with everything it showed (for tests).
    void checked();

private:
    void present(const UpdateInfo& info);
    void alert(const QString& title, const QString& body, bool warning);

    Settings& settings_;
    Dialogs* dialogs_;
    Install install_;
};

// The inputs of a dry run, read on the main thread before it starts.
struct DryRunInputs {
    QUrl feed;
    QString installed;
    Lang lang = Lang::ro;
    std::chrono::milliseconds feedTimeout = kFeedTimeout;
};

// The update path up to, not including, the installation: feed, version
// comparison, download and verification, then the folder removed. Runs off
// the main thread, whose loop serves the network. Returns (ok, message).
std::pair<bool, QString> updateDryRun(const DryRunInputs& inputs, const UpdateSetup& setup);

} // namespace zuvo::app
